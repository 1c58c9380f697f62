// Temporary translation unit until the virtual bridge lands.
namespace orvix::sim {
int placeholder() { return 0; }
} // namespace orvix::sim
