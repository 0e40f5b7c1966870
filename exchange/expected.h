#pragma once

// The one way a function that can fail says so: it returns Expected<T>, which holds either the
// value or the reason, in words a user reads. It has the part of C++23's std::expected that the
// house uses, with the reason always a std::string, so that moving to std::expected once every
// compiler of the builds has it changes the type's name and nothing else. Exceptions stay where a
// library throws them and are caught at that library's edge.

#include <string>
#include <utility>
#include <variant>

namespace cardreader {

/// The reason a function failed; `return Unexpected{"why"};` from a function returning Expected.
struct Unexpected {
  std::string reason;
};

/// The value of a function that can fail, or the reason it failed.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Expected(Unexpected failure) : held_(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const { return held_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  /// The value; only where has_value().
  T& value() & { return std::get<0>(held_); }
  const T& value() const& { return std::get<0>(held_); }
  T&& value() && { return std::get<0>(std::move(held_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  /// The reason; only where !has_value().
  const std::string& error() const { return std::get<1>(held_).reason; }

 private:
  std::variant<T, Unexpected> held_;
};

/// A function that can fail and has nothing to give back when it does not.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Unexpected failure) : failure_(std::move(failure)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }

  /// The reason; only where !has_value().
  const std::string& error() const { return failure_.reason; }

 private:
  Unexpected failure_;
  bool failed_ = false;
};

}  // namespace cardreader
