// The page side of the command bridge, put into every page of a window that may
// call commands, before the page's own scripts run:
//
//   const value = await window.vexa.invoke('choose_region', { region: 'global' });
//   const events = new window.vexa.Channel((message) => { ... });   // passed as an argument
//
// A call answers once: it resolves with the command's JSON result, or rejects
// with its failure text. A channel receives its messages in the order sent.
(function () {
  'use strict';
  if (window.vexa) return;

  // Each document has its own token, so answers and channel messages meant for
  // a document that has since been replaced are not taken for this one's.
  const seed = new Uint8Array(16);
  crypto.getRandomValues(seed);
  const token = Array.from(seed, (b) => b.toString(16).padStart(2, '0')).join('');

  let nextCall = 1;
  let nextChannel = 1;
  const pending = new Map();
  const channels = new Map();

  const connected = new Promise((resolve) => {
    const connect = () => {
      new QWebChannel(qt.webChannelTransport, (web) => {
        const native = web.objects.vexaBridge;
        native.answered.connect((tok, id, ok, payload) => {
          if (tok !== token) return;
          const call = pending.get(id);
          if (!call) return;
          pending.delete(id);
          let value = null;
          try {
            value = JSON.parse(payload);
          } catch (e) {
            value = String(payload);
          }
          (ok ? call.resolve : call.reject)(value);
        });
        native.delivered.connect((tok, id, payload) => {
          if (tok !== token) return;
          const channel = channels.get(id);
          if (!channel) return;
          let message;
          try {
            message = JSON.parse(payload);
          } catch (e) {
            return;
          }
          try {
            channel.onmessage(message);
          } catch (e) {
            console.error(e);
          }
        });
        resolve(native);
      });
    };
    if (typeof qt !== 'undefined' && qt.webChannelTransport) {
      connect();
    } else {
      // The transport arrives with the document's script context; wait for it.
      const wait = () => (typeof qt !== 'undefined' && qt.webChannelTransport ? connect() : setTimeout(wait, 5));
      wait();
    }
  });

  class Channel {
    #id;
    constructor(onmessage) {
      this.#id = nextChannel++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.#id, this);
    }
    get id() {
      return this.#id;
    }
    toJSON() {
      return '__CHANNEL__:' + this.#id;
    }
  }

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      let payload = '{}';
      let bytes = false;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        bytes = true;
      } else {
        try {
          payload = JSON.stringify(args) ?? 'null';
        } catch (e) {
          reject(String(e));
          return;
        }
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      connected.then((native) => native.call(token, id, String(cmd), payload, bytes));
    });
  }

  Object.defineProperty(window, 'vexa', {
    value: Object.freeze({ invoke, Channel }),
    enumerable: true,
  });
})();
