// The link script of the `web` window and the pop-ups, run against a small
// stand-in for a page: which clicks it takes over and which it leaves alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(new URL("../../src/service/links.js", import.meta.url), "utf8").replace(
  "/*own-domains*/ []",
  JSON.stringify(["vexa.cn", "vexa.ai"]),
);

class Element {
  constructor(tag, attributes = {}, parent = null) {
    this.tag = tag;
    this.attributes = attributes;
    this.parent = parent;
  }
  hasAttribute(name) {
    return Object.hasOwn(this.attributes, name);
  }
  getAttribute(name) {
    return this.hasAttribute(name) ? this.attributes[name] : null;
  }
  closest(selector) {
    assert.equal(selector, "a[href]");
    for (let e = this; e; e = e.parent) if (e.tag === "a" && e.hasAttribute("href")) return e;
    return null;
  }
}

// Loads the script into a page at `address`; returns a click function and what it opened.
function page(address) {
  const listeners = [];
  const opened = [];
  const url = new URL(address);
  const context = {
    URL,
    Element,
    location: { href: url.href, protocol: url.protocol, hostname: url.hostname },
    document: {
      addEventListener(type, listener, capture) {
        listeners.push({ type, listener, capture });
      },
    },
    window: { open: (...args) => opened.push(args) },
  };
  vm.runInNewContext(source, context);
  function click(target, { button = 0, defaultPrevented = false } = {}) {
    const event = {
      target,
      button,
      defaultPrevented,
      preventDefault() {
        this.defaultPrevented = true;
      },
    };
    for (const l of listeners) if (l.type === "click") l.listener(event);
    return event.defaultPrevented;
  }
  return { listeners, opened, click };
}

const link = (href, attributes = {}) => new Element("a", { href, ...attributes });

test("listens in the capture phase on our own pages only", () => {
  for (const address of ["https://vexa.ai/chat", "https://app.vexa.cn/x", "https://VEXA.AI./", "vexa://app/app.html"]) {
    const p = page(address);
    assert.equal(p.listeners.length, 1, address);
    assert.equal(p.listeners[0].capture, true, address);
  }
  for (const address of [
    "https://example.com/",
    "https://vexa.ai.example.com/",
    "http://localhost/app.html",
    "http://127.0.0.1:1430/index.html",
    "about:blank",
  ]) {
    assert.equal(page(address).listeners.length, 0, address);
  }
});

test("links to other web sites open through a new window without an opener", () => {
  const cases = [
    ["https://example.com/news?id=1", "https://example.com/news?id=1"],
    ["http://example.com/", "http://example.com/"],
    ["//example.org/a", "https://example.org/a"],
    ["https://vexa.ai.example.com/", "https://vexa.ai.example.com/"],
  ];
  for (const [href, opened] of cases) {
    const p = page("https://vexa.ai/companies/acme");
    assert.equal(p.click(link(href)), true, href);
    assert.deepEqual(p.opened, [[opened, "_blank", "noopener"]], href);
  }
  // A click on something inside the link counts as a click on the link.
  const p = page("https://vexa.ai/");
  const inner = new Element("span", {}, link("https://example.com/"));
  assert.equal(p.click(inner), true);
  assert.deepEqual(p.opened, [["https://example.com/", "_blank", "noopener"]]);
});

test("other clicks behave as the page made them", () => {
  const cases = [
    ["a link on the same site", link("/deals/7"), {}],
    ["a link under a site domain", link("https://app.vexa.cn/x"), {}],
    ["the other region's site", link("https://vexa.cn/"), {}],
    ["a mail link", link("mailto:deals@example.com"), {}],
    ["a telephone link", link("tel:+4930123"), {}],
    ["a script link", link("javascript:void 0"), {}],
    ["a download", link("https://example.com/file.pdf", { download: "" }), {}],
    ["a middle click", link("https://example.com/"), { button: 1 }],
    ["a click the page already handled", link("https://example.com/"), { defaultPrevented: true }],
    ["an address that cannot be read", link("https://[broken/"), {}],
    ["an anchor without an address", new Element("a"), {}],
    ["a text node", { nodeType: 3 }, {}],
  ];
  for (const [what, target, options] of cases) {
    const p = page("https://vexa.ai/chat");
    const prevented = p.click(target, options);
    assert.deepEqual(p.opened, [], what);
    assert.equal(prevented, Boolean(options.defaultPrevented), what);
  }
});
