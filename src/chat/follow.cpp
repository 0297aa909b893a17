// follow.cpp — following one answer: the streaming phase, which reads the
// task's event stream and reopens it where it broke off, then the answer phase,
// which polls for the finished answer and sends it as HTML.
#include "chat/chat.h"

#include "chat/stream.h"
#include "documents/answer.h"
#include "platform/log.h"
#include "platform/text.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace chat {
namespace {

using namespace std::chrono_literals;
using Kind = ChatEvent::Kind;

constexpr int most_failures = 6;            // the sixth failed connection ends the streaming
constexpr int most_pauses = 60;             // ... and so does the pause after the sixtieth
constexpr auto reconnect_after = 2s;
constexpr auto poll_every = 3s;
constexpr auto longest_answer_phase = 900s;

// The newest follow of the process. A new follow takes the next generation and
// stops the transfer and waits of the one before, which then ends at its next
// check without sending anything more.
std::atomic<std::uint64_t> follow_counter{0};
std::mutex newest_mutex;
std::stop_source newest_stop;

std::uint64_t begin_follow(std::stop_source mine) {
    std::lock_guard lock(newest_mutex);
    const std::uint64_t generation = follow_counter.fetch_add(1) + 1;
    newest_stop.request_stop();
    newest_stop = std::move(mine);
    return generation;
}

auto log() { return platform::logging::get("chat"); }

struct Follow {
    std::string task;
    std::optional<std::string> conversation;
    Send send;
    const Clock& clock;
    std::uint64_t generation = 0;
    std::stop_token stop;

    std::uint64_t since = 0;
    int failures = 0;
    int pauses = 0;
    bool finished = false;

    bool superseded() const { return follow_counter.load() != generation; }
    void tell(const ChatEvent& e) const { send_event(send, e); }
};

// How one connection ended.
enum class Connection { ended, cancelled, superseded };

// Reads one opened stream until it ends; a pause that the service asks for is left in `pause`.
Connection read_stream(Follow& f, api::Answer& answer, std::optional<std::chrono::seconds>& pause) {
    stream::FrameCutter cutter;
    while (true) {
        if (f.superseded()) return Connection::superseded;
        api::Piece piece = answer.next();
        if (piece.kind == api::Piece::Kind::end) return Connection::ended;
        if (piece.kind == api::Piece::Kind::error) {
            if (f.superseded()) return Connection::superseded;
            log()->info("chat stream broke off: {}", piece.bytes);
            return Connection::ended;
        }
        auto events = cutter.feed(piece.bytes);
        if (!events) {
            log()->info("chat stream broke off: {}", events.error().text);
            return Connection::ended;
        }
        for (const auto& event : *events) {
            if (event.seq) f.since = std::max(f.since, *event.seq);
            const stream::Effect effect = stream::effect_of(event.data);
            if (effect.send) f.tell(*effect.send);
            switch (effect.then) {
            case stream::Effect::Then::go_on: break;
            case stream::Effect::Then::cancelled: return Connection::cancelled;
            case stream::Effect::Then::finished: f.finished = true; return Connection::ended;
            case stream::Effect::Then::pause: pause = effect.pause; return Connection::ended;
            }
        }
    }
}

enum class Streaming { over, follow_ended };

Streaming stream_answer(Follow& f) {
    const std::string path = api::path("/api/chat/tasks/{}/stream", {f.task});
    while (!f.finished && f.failures < most_failures && f.pauses <= most_pauses) {
        if (f.superseded()) return Streaming::follow_ended;
        std::optional<std::chrono::seconds> pause;
        auto opened = api::open_stream(path, {{"since", std::to_string(f.since)}}, f.stop);
        if (!opened) {
            if (opened.error().kind == api::ApiError::Kind::signed_out) {
                f.tell(ChatEvent::of(Kind::failed, "signed_out"));
                return Streaming::follow_ended;
            }
            if (f.superseded()) return Streaming::follow_ended;
            log()->info("could not open the chat stream: {}", api::describe(opened.error()));
        } else {
            if (f.superseded()) return Streaming::follow_ended;
            switch (read_stream(f, *opened, pause)) {
            case Connection::cancelled: return Streaming::follow_ended;
            case Connection::superseded: return Streaming::follow_ended;
            case Connection::ended: break;
            }
        }
        if (f.finished) break;
        if (pause) {
            ++f.pauses;
            f.clock.sleep(*pause, f.stop);
        } else {
            ++f.failures;
            f.tell(ChatEvent::of(Kind::reconnecting));
            f.clock.sleep(reconnect_after, f.stop);
        }
    }
    return Streaming::over;
}

// The text of the finished answer: the stored assistant message of this task
// when the conversation holds one with text, else the poll's own answer.
std::string answer_text(const Follow& f, const AskAnswer& poll) {
    const std::string polled = poll.answer.value_or("");
    if (!f.conversation) return polled;
    const auto detail = api::get<SessionDetail>(api::path("/api/sessions/{}", {*f.conversation}), {{"view", "chat"}});
    if (!detail) {
        log()->info("could not read the saved answer: {}", api::describe(detail.error()));
        return polled;
    }
    for (auto m = detail->messages.rbegin(); m != detail->messages.rend(); ++m) {
        if (m->role != "assistant" || !m->task_lifecycle || m->task_lifecycle->task_id != f.task) continue;
        return platform::text::is_blank(m->content) ? polled : m->content;
    }
    return polled;
}

// Polls until the answer is there, then sends exactly one of final, needs_input
// and failed. Not interrupted by a newer follow once begun.
void fetch_answer(const Follow& f) {
    if (f.superseded()) return;
    const std::string path = api::path("/api/chat/ask/{}", {f.task});
    const auto start = f.clock.now();
    while (true) {
        const auto poll = api::get<AskAnswer>(path);
        const bool network = !poll && poll.error().kind == api::ApiError::Kind::network;
        if (network || (poll && is_running(poll->status))) {
            if (f.clock.now() - start >= longest_answer_phase) {
                f.tell(ChatEvent::of(Kind::failed, "timeout"));
                return;
            }
            f.clock.sleep(poll_every, {});
            continue;
        }
        if (!poll) {
            f.tell(ChatEvent::of(Kind::failed, api::error_code(poll.error())));
            return;
        }
        const std::string& status = poll->status;
        if (status == "needs_input") {
            f.tell(ChatEvent::of(Kind::needs_input));
        } else if (status == "finished_without_text") {
            f.tell(ChatEvent::final_answer("", false));
        } else if (status == "completed") {
            f.tell(ChatEvent::final_answer(documents::answer::to_html(answer_text(f, *poll), 0), poll->partial));
        } else {
            log()->info("chat answer ended as {}", status);
            f.tell(ChatEvent::of(Kind::failed, "failed"));
        }
        return;
    }
}

}  // namespace

Clock real_clock() {
    return Clock{
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds d, std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any woken;
            std::unique_lock lock(m);
            woken.wait_for(lock, stop, d, [] { return false; });
        }};
}

void follow(const std::string& task_id, const std::optional<std::string>& conversation_id, const Send& send,
            const Clock& clock) {
    std::stop_source stop;
    Follow f{task_id, std::nullopt, send, clock, 0, stop.get_token()};
    if (conversation_id && !platform::text::is_blank(*conversation_id)) f.conversation = conversation_id;
    f.generation = begin_follow(stop);
    if (stream_answer(f) == Streaming::follow_ended) return;
    fetch_answer(f);
}

}  // namespace chat
