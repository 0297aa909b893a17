// result.h — what an operation that can fail gives back: its value, or the
// failure that stopped it.
//
//   Result<Folder> f = folders::add_folder(path);
//   if (!f) return Reply::fail(f.error());          // or simply: return Reply::from(f);
//
// A Failure is what a page can be told: a short lower-case code that the page
// maps to its own text ("network", "too_broad"), or a plain English sentence.
// The API client's calls use the same template with their own error, ApiError
// (api.h), whose short code is what a page receives.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Failure {
    std::string code;  // a short lower-case code a page knows, or empty
    std::string text;  // a plain English sentence, for the page when there is no code, and for the log

    // A failure told as a sentence: "deal folders are not available".
    static Failure say(std::string text) { return Failure{{}, std::move(text)}; }
    // A failure with a code a page maps to its own text, and what to log.
    static Failure coded(std::string code, std::string text = {}) {
        return Failure{std::move(code), std::move(text)};
    }
    // What the page receives.
    const std::string& reply() const { return code.empty() ? text : code; }
    bool operator==(const Failure&) const = default;
};

// What a page receives for a Failure; api.h gives the same for ApiError, so
// Reply::from takes either.
inline std::string reply_text(const Failure& f) { return f.reply(); }

// A value or the error that stopped it.
template <class T, class E = Failure>
class Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// Success without a value, or the error.
template <class E>
class Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};
