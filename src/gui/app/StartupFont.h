#pragma once
// The application font must carry Hangul: status and message texts are partly Korean.
#include <QFont>

namespace orvix::gui {

inline constexpr const char* kHangulFont = "NanumGothic";

// The font to use: `base` when it has Hangul glyphs, else `base` with NanumGothic asked for
// as its fallback.
QFont fontWithHangul(const QFont& base);

} // namespace orvix::gui
