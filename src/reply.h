// reply.h — what a page command's body gives back: a JSON result or a failure text.
//
// Bodies live in the module of their feature and know nothing of the host; the
// dispatcher turns a Reply into the answer of the page's promise.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

struct Reply {
    bool ok = true;
    nlohmann::json value;   // the result when ok (null for "no value")
    std::string failure;    // a short lower-case code or a plain English sentence

    static Reply result(nlohmann::json v = nullptr) { return Reply{true, std::move(v), {}}; }
    static Reply fail(std::string text) { return Reply{false, nullptr, std::move(text)}; }
};
