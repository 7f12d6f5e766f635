#pragma once

// Errors are values that carry a kind and a text. A function that can fail returns Result<T> (a
// value or an Error) or Status (nothing or an Error); the caller that owns the step reports it.
// Callers decide by the kind, never by the text: the text is for people.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace util {

// What failed, as far as a caller decides by it. `other` for anything no caller tells apart.
enum class ErrorKind {
  other,
  notFound,        // a file or folder that does not exist
  accessDenied,    // the OS refused access (permissions, another user's file)
  inUse,           // another program holds the file (a sharing violation, a lock)
  noSpace,         // the disk or quota is full
  tooLarge,        // outside input beyond a bound of ours
  malformed,       // outside input that cannot be read as what it should be
  aborted,         // an interrupt ended the step before it was done
  notLoggedIn,     // the market answered as to a visitor who is not logged in
  notRegularFile,  // a folder, a link, a device or a pipe where a file of ours should be
  readOnly,        // a folder or disk that takes no new file (read-only, or not ours to write)
  sheetLayout,     // a worksheet laid out so that its rows could be read in two ways
};

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::other;

  bool operator==(const Error&) const = default;
};

inline Error makeError(std::string text) {
  return Error{std::move(text)};
}

inline Error makeError(ErrorKind kind, std::string text) {
  return Error{std::move(text), kind};
}

// A value of type T, or an Error.
template <typename T>
class Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, Error> data_;
};

// Success (no error) or an Error.
class Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace util
