#include "shell/responsiveness.h"

namespace shell {

bool Responsiveness::tick() {
  if (!outstanding_) {
    outstanding_ = true;
    return true;
  }
  if (dialogs_ == 0) ++missed_;
  return false;
}

void Responsiveness::answered() {
  ever_answered_ = true;
  outstanding_ = false;
  missed_ = 0;
}

void Responsiveness::dialog_closed() {
  if (dialogs_ > 0) --dialogs_;
  // The time the dialog held the page is not the page's fault.
  if (dialogs_ == 0) missed_ = 0;
}

void Responsiveness::restart() {
  outstanding_ = false;
  missed_ = 0;
  dialogs_ = 0;
  engine_responsive_ = true;
  ever_answered_ = false;
}

bool Responsiveness::answering() const {
  if (dialogs_ > 0) return true;
  const unsigned patience = ever_answered_ ? patience_ : first_patience_;
  if (missed_ >= patience) return false;
  // The engine noticed too: half the patience confirms it.
  return engine_responsive_ || missed_ < (patience + 1) / 2;
}

}  // namespace shell
