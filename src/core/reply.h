// reply.h — what a page command's body gives back: a JSON result or a failure text.
//
// Bodies live in the module of their feature and know nothing of the host; the
// dispatcher turns a Reply into the answer of the page's promise. A body that
// holds a Result answers with it in one call: `return Reply::from(result);`.
#pragma once

#include "platform/result.h"

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

struct Reply {
    bool ok = true;
    nlohmann::json value;   // the result when ok (null for "no value")
    std::string failure;    // a short lower-case code or a plain English sentence

    static Reply result(nlohmann::json v = nullptr) { return Reply{true, std::move(v), {}}; }
    static Reply fail(std::string text) { return Reply{false, nullptr, std::move(text)}; }
    static Reply fail(const Failure& f) { return fail(f.reply()); }

    // The value as JSON (null for Result<void>), or the error's text for the page
    // (reply_text, found beside the error's type).
    template <class T, class E>
    static Reply from(const Result<T, E>& r) {
        if (!r) return fail(reply_text(r.error()));
        if constexpr (std::is_void_v<T>) {
            return result(nullptr);
        } else {
            return result(nlohmann::json(r.value()));
        }
    }
};
