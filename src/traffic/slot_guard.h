// Slots run inside Qt's event loop, which an exception must never reach.
#pragma once

#include <QtGlobal>
#include <exception>
#include <utility>

namespace tarkvel {

// Wraps a slot body: an exception is reported on the warning channel and ends
// there. The call is tested in the return type, so Qt's connect can find how many
// of a signal's arguments the body takes.
template <typename F>
struct Guarded {
  F f;

  template <typename... A>
  auto operator()(A&&... args) const -> decltype(std::declval<const F&>()(std::forward<A>(args)...), void()) {
    try {
      f(std::forward<A>(args)...);
    } catch (const std::exception& e) {
      qWarning("tarkvel: slot failed: %s", e.what());
    } catch (...) {
      qWarning("tarkvel: slot failed");
    }
  }
};

template <typename F>
Guarded<F> guarded(F f) {
  return Guarded<F>{std::move(f)};
}

}  // namespace tarkvel
