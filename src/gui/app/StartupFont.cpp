#include "gui/app/StartupFont.h"

#include <QFontDatabase>
#include <QRawFont>

namespace orvix::gui {

QFont fontWithHangul(const QFont& base) {
    const QRawFont raw = QRawFont::fromFont(base, QFontDatabase::Korean);
    if (raw.isValid() && raw.supportsCharacter(QChar(0xC5F0))) { // 연
        return base;
    }
    QFont f = base;
    QStringList families = base.families();
    if (families.isEmpty()) {
        families << base.family();
    }
    families << kHangulFont;
    f.setFamilies(families);
    return f;
}

} // namespace orvix::gui
