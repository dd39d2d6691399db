// The error kind for a value the user typed that cannot be used.
#pragma once

#include <QString>
#include <stdexcept>

namespace tarkvel {

class InputError : public std::runtime_error {
 public:
  explicit InputError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace tarkvel
