#pragma once

#include <QString>

#include <functional>

// Every box the program shows goes through here, so tests can capture the
// texts instead of blocking on a modal dialog.
namespace quorvel {

enum class BoxIcon { None, Error };

struct BoxRequest {
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
};

// Shows an application-modal box with one OK button, centred on the screen.
void showMessageBox(const BoxRequest &request);

// While the hook holds a function, boxes are handed to it and nothing is
// shown; empty, as the program ships, boxes are shown.
using MessageBoxHook = std::function<void(const BoxRequest &)>;
MessageBoxHook &messageBoxHook();

} // namespace quorvel
