#pragma once
// ShowMessage: a modal message box with the text, one OK button and no icon;
// its caption is the application's title. Returns when the user presses OK.
//
// Test seam: the box is a Qt widget named "MessageBox" that is the active
// modal widget while it is open; tests read and dismiss it with
// tests/support/ModalAnswer.h.
#include <string>

void ShowMessage(const std::string& text);
