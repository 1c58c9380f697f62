#pragma once
// Thin wrappers over the Linux serial interface (termios2 for arbitrary rates such as 125000
// and 250000, which have no B-constant). Kept apart so the kernel's termbits header does not
// meet <termios.h>.
#include <cstdint>
#include <string>

namespace orvix::serial {

// Opens the device non-blocking and exclusive (TIOCEXCL and a lock). Returns -1 with a reason
// and the errno value on failure; a port that another process holds or locks gives EBUSY.
int openDevice(const std::string& path, std::string* error, int* errorCode = nullptr);

// Asks the driver to hand received bytes over at once (ASYNC_LOW_LATENCY). false where the
// driver has no such setting (pseudo-terminals) or refuses it; neither is an error.
bool requestLowLatency(int fd);

// Raw 8N1, no flow control, the given rate, reads that return at once with what is there.
bool configure(int fd, uint32_t baud, std::string* error);

// Modem lines. A device without them (a pseudo-terminal answers ENOTTY/EINVAL) is not an error.
bool setModemLine(int fd, int line, bool on);
int dtrLine();
int rtsLine();

// Discards both directions of the driver's queues.
void purge(int fd);

// Bytes the driver holds for reading; 0 when unknown.
int queuedInput(int fd);

// The output rate currently set on the device (0 when it cannot be read).
uint32_t currentBaud(int fd);

} // namespace orvix::serial
