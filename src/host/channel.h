// channel.h — an ordered channel from a command body to the page that called it.
//
// A page makes a channel and passes it as a command argument; it travels as the
// text "__CHANNEL__:" followed by the channel's number. The body turns the number
// into a sender through its caller (dispatch.h) and sends JSON messages, which the
// page receives in the order they were sent.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>

// The page's number of one channel, as decoded from a command argument.
struct ChannelId {
    std::uint32_t number = 0;
    bool operator==(const ChannelId&) const = default;
};

// Sends one message down a channel; callable from any thread. Returns false once
// the page that made the channel is gone (closed, or navigated elsewhere): the
// message is dropped and further sends are pointless.
using ChannelSender = std::function<bool(const nlohmann::json& message)>;
