#pragma once
// Implemented by the relay link. A session finds it with dynamic_cast on its transport to
// re-arm the relay poke and to tell whether it runs over the relay.

namespace zivra {

class RelayControl {
  public:
    // Forget that the device was heard from, so the next sends are preceded by a poke again.
    virtual void rearmPoke() = 0;

  protected:
    ~RelayControl() = default;
};

}  // namespace zivra
