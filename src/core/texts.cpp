// texts.cpp — the two text tables and the small fillers for their placeholders.
#include "core/texts.h"

#include "platform/paths.h"
#include "platform/text.h"

namespace texts {
namespace {

// In an entry with a bar, the singular stands before it and the plural after. Words in braces are
// placeholders that fill, plural and range replace.
constexpr Table english_texts = {
    "Check for Updates…",
    "Switch Region…",
    "Open This Page in Browser",
    "Reload",
    "Back",
    "Forward",
    "File",
    "Edit",
    "View",
    "Window",
    "Update available",
    "VEXA {version} is ready. Install it and restart now?",
    "Install and Restart",
    "Later",
    "You're up to date",
    "VEXA {version} is the latest version.",
    "Couldn't check for updates",
    "Please check your internet connection and try again later.",
    "The update couldn't be installed. Please try again later.",
    "Choose China or Global first, then check for updates.",
    "Download failed",
    "The file couldn't be saved. Please try again.",
    "VEXA Look-up",
    "VEXA Reports",
    "VEXA report",
    "Report ready",
    "Saved in {name}. Click to open.",
    "{n} report is ready|{n} reports are ready",
    "A report needs your attention",
    "Your morning brief",
    "{n} deal update|{n} deal updates",
    "{n} new signal|{n} new signals",
    "{n} catalyst this week|{n} catalysts this week",
    "VEXA is still running",
    "It keeps watching your reports from the tray. To quit, use the tray icon's menu.",
    "Look Up…",
    "Today",
    "Ask VEXA…",
    "VEXA Website",
    "Open VEXA",
    "Reports",
    "Running · {name}",
    "Ready · {name}",
    "Needs attention · {name}",
    "No recent reports",
    "All Reports",
    "Open Reports Folder",
    "Morning Brief",
    "Settings",
    "Save Finished Reports to Folder",
    "Change Reports Folder…",
    "Morning Brief Alert (8:30)",
    "Open VEXA at Login",
    "Quit VEXA",
    "Choose where VEXA saves finished reports",
    "Choose a deal folder for VEXA to read",
    "Deal Folders…",
    "p. {n}",
    "slide {n}",
    "part {n}",
    "p. {a}–{b}",
    "slides {a}–{b}",
    "VEXA answers",
    "Sources from your files",
    "VEXA table",
    "VEXA first look",
    "First look at the deck “{name}” from my deal folder (its text is attached). In about one page: what the asset is (target, modality, indication, stage, owner); the key data; any deal terms in the deck; how it compares with competing assets and recent deals in VEXA's data; the main risks; and the questions to ask the company next.",
    "First look: {name}",
    "First look ready",
    "Couldn't review a deck",
    "Reviews from your files aren't available for this account yet",
    "{n} new deck in {name}|{n} new decks in {name}",
    "Open Deal Folders to review the ones you need. Each review uses VEXA credits.",
    "Meeting Prep from Calendar",
    "Meeting briefs",
    "Prepare me for a meeting with {name} today at {time}. In about one page: who they are; their pipeline and lead assets; recent deals, financing and news; what they may want from a BD conversation with us; and the questions I should ask.",
    "Meeting brief – {name}",
    "Meeting brief ready: {name}",
    "Meeting prep is on",
    "Before meetings with companies VEXA knows, a brief will be ready about two hours ahead. VEXA recognises the company from attendees' work email domains; only the company name and time are sent, never titles, notes or names. Each brief uses credits.",
    "VEXA can't read your calendar",
    "Allow VEXA under System Settings → Privacy & Security → Calendars, then turn meeting prep on again.",
};

// The Chinese counterparts of the entries above, in the same positions. Its counted entries have
// no bar, so plural uses the one form for every count.
constexpr Table chinese_texts = {
    "检查更新…",
    "切换区域…",
    "在浏览器中打开本页",
    "重新加载",
    "后退",
    "前进",
    "文件",
    "编辑",
    "显示",
    "窗口",
    "有新版本",
    "VEXA {version} 已可安装。现在安装并重启吗？",
    "安装并重启",
    "稍后",
    "已是最新版本",
    "VEXA {version} 是最新版本。",
    "无法检查更新",
    "请检查网络连接，稍后再试。",
    "更新未能安装，请稍后再试。",
    "请先选择中国区或海外区，再检查更新。",
    "下载失败",
    "文件未能保存，请重试。",
    "VEXA 速查",
    "VEXA 报告",
    "VEXA 报告",
    "报告已完成",
    "已保存到「{name}」，点击打开。",
    "{n} 份报告已完成",
    "有一份报告需要您处理",
    "今日 BD 早报",
    "{n} 条交易动态",
    "{n} 条新信号",
    "本周 {n} 个催化事件",
    "VEXA 仍在运行",
    "它会在任务栏托盘中继续关注您的报告。如需退出，请使用托盘图标的菜单。",
    "速查…",
    "今日",
    "询问 VEXA…",
    "VEXA 网站",
    "打开 VEXA",
    "报告",
    "生成中 · {name}",
    "已完成 · {name}",
    "需处理 · {name}",
    "暂无近期报告",
    "全部报告",
    "打开报告文件夹",
    "今日早报",
    "设置",
    "自动保存完成的报告",
    "更改报告文件夹…",
    "每日早报提醒（8:30）",
    "登录时打开 VEXA",
    "退出 VEXA",
    "选择 VEXA 保存报告的位置",
    "选择要让 VEXA 读取的交易文件夹",
    "交易文件夹…",
    "第 {n} 页",
    "第 {n} 张幻灯片",
    "第 {n} 部分",
    "第 {a}–{b} 页",
    "第 {a}–{b} 张幻灯片",
    "VEXA 回答",
    "来自您文件的来源",
    "VEXA 表格",
    "VEXA 初评",
    "请对我交易文件夹中的材料「{name}」做一份初评（材料文字已附上）。约一页：资产是什么（靶点、药物类型、适应症、阶段、所属公司）；关键数据；材料中的交易条款；与 VEXA 数据中竞品和近期交易的比较；主要风险；以及下一步应向公司提出的问题。",
    "初评：{name}",
    "初评已完成",
    "无法完成一份材料的初评",
    "此账号暂不支持根据您的文件初评",
    "「{name}」中有 {n} 份新材料",
    "打开交易文件夹，选择需要初评的材料。每次初评都会使用 VEXA 点数。",
    "根据日历准备会议",
    "会议简报",
    "请帮我准备今天 {time} 与{name}的会议。约一页：对方是谁；其管线和核心资产；近期交易、融资和新闻；对方在与我们的 BD 沟通中可能想要什么；以及我应该提出的问题。",
    "会议简报 – {name}",
    "会议简报已就绪：{name}",
    "会议准备已开启",
    "与 VEXA 已知公司的会议开始前约两小时，会为您准备好简报。VEXA 根据参会者的工作邮箱域名识别公司；只发送公司名称和时间，不发送会议标题、备注或姓名。每份简报都会使用点数。",
    "VEXA 无法读取您的日历",
    "请在 系统设置 → 隐私与安全性 → 日历 中允许 VEXA，然后再次开启会议准备。",
};

}  // namespace

// Compares only the first two letters, ignoring ASCII case. "zh-Hans" and "ZH" are Chinese, while
// "en-US", "z" and no tag are not.
bool is_chinese(std::optional<std::string_view> tag) {
    if (!tag || tag->size() < 2) return false;
    return platform::text::equal_ascii_nocase(tag->substr(0, 2), "zh");
}

// Only the first preferred language decides. An empty list counts as not Chinese, which gives
// English.
bool ui_is_chinese() {
    auto languages = platform::paths::ui_languages();
    return is_chinese(languages.empty() ? std::nullopt : std::optional<std::string_view>(languages.front()));
}

const Table& english() { return english_texts; }
const Table& chinese() { return chinese_texts; }
// Asks ui_is_chinese on every call; nothing is cached here.
const Table& table() { return ui_is_chinese() ? chinese_texts : english_texts; }

// Replaces every occurrence from left to right, so ("p. {n}", "{n}", "4") gives "p. 4". The search
// resumes after each match in the original text, so a value holding the placeholder is never
// replaced again. An empty placeholder returns the text unchanged.
std::string fill(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find(placeholder); !placeholder.empty() && at != std::string_view::npos;
         at = text.find(placeholder, from)) {
        out.append(text.substr(from, at - from));
        out.append(value);
        from = at + placeholder.size();
    }
    out.append(text.substr(from));
    return out;
}

// Only the first bar splits the text. n = 1 takes the part before it, and any other n, 0 included,
// takes the part after. For example, ("{n} deal update|{n} deal updates", 3) gives "3 deal
// updates". A text without a bar is used whole.
std::string plural(std::string_view text, std::uint64_t n) {
    if (auto bar = text.find('|'); bar != std::string_view::npos)
        text = n == 1 ? text.substr(0, bar) : text.substr(bar + 1);
    return fill(text, "{n}", std::to_string(n));
}

// Fills {a} and then {b}, so ("p. {a}–{b}", 3, 7) gives "p. 3–7".
std::string range(std::string_view text, std::uint32_t a, std::uint32_t b) {
    return fill(fill(text, "{a}", std::to_string(a)), "{b}", std::to_string(b));
}

}  // namespace texts
