#pragma once
// Helpers for the window tests: a temporary ORVIX_HOME per test and waiting for a condition
// while the event loop runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvix::gui::test {
// Inline: other test helpers define names of their own in orvix::gui::test; the inner name keeps
// the two sets apart in the one test program.
inline namespace shell {

// Runs the event loop until pred() holds or `ms` have passed; returns pred(). The deadline is
// generous: on a loaded machine a condition only takes longer, it must not fail the test.
template <class Pred> bool waitFor(Pred pred, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) {
            return pred();
        }
        QTest::qWait(10);
    }
    return true;
}

// A fresh settings location for one test, restored when it ends.
class TempHome {
public:
    TempHome() {
        const char* old = std::getenv("ORVIX_HOME");
        if (old != nullptr) {
            old_ = old;
            hadOld_ = true;
        }
        setenv("ORVIX_HOME", dir_.path().toLocal8Bit().constData(), 1);
    }
    ~TempHome() {
        if (hadOld_) {
            setenv("ORVIX_HOME", old_.c_str(), 1);
        } else {
            unsetenv("ORVIX_HOME");
        }
    }
    std::filesystem::path path() const { return dir_.path().toStdString(); }
    std::filesystem::path iniFile() const { return path() / "Orvix.ini"; }

private:
    QTemporaryDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

// Shows a top-level widget and makes it the active window, so focus changes are delivered.
inline bool showActive(QWidget* w) {
    w->show();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w, 30000); // generous: a loaded machine is only slower
}

} // namespace shell
} // namespace orvix::gui::test
