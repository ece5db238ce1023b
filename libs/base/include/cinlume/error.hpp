#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace cinlume {

// An error value: a human-readable message, optionally attached to the underlying error that
// caused it. Only the outermost message is ever printed; the chain is kept for debugging and tests.
class Error {
  public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    const std::string& message() const { return message_; }
    // The underlying error, or nullptr when this error has none.
    const Error* cause() const { return cause_.get(); }

    // Wraps this error as the cause of a new, outer error.
    Error context(std::string outer) const& { return Error(std::move(outer), *this); }

  private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that yields Result<T>.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(std::string message, Error cause) {
    return std::unexpected<Error>(Error(std::move(message), std::move(cause)));
}

}  // namespace cinlume
