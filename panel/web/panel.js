// The front panel's page: renders the boards from the service's state, keeps the layout while
// the boards stay the same and updates values in place, and sends changes as POST requests.
"use strict";
(function () {
  const token = new URLSearchParams(location.search).get("token") || "";
  const REQUEST_KINDS = ["serial", "read", "write", "bit", "configure", "counter", "interrupt",
    "pacer-func", "blockio", "convert", "calibrate", "block", "watchdog", "wdt-set", "wdt-read",
    "discovery", "other"];
  const KIND_NAMES = { PIO: "8255 digital I/O", DIO: "isolated digital I/O", ADC: "analog I/O",
    WDT: "watchdog", RLY: "relays" };

  let layoutKey = "";
  let refs = null;  // elements to update, by key
  let selected = null;  // the analog channel the signal form edits: "ADC0:3"

  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === "class") e.className = v; else e.setAttribute(k, v);
    }
    for (const c of children) e.append(c);
    return e;
  }
  function svg(tag, attrs) {
    const e = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    return e;
  }
  function setAttr(e, name, value) {
    value = String(value);
    if (e.getAttribute(name) !== value) e.setAttribute(name, value);
  }
  function setText(e, value) {
    value = String(value);
    if (e.textContent !== value) e.textContent = value;
  }
  function hex(value, width) {
    return "0x" + value.toString(16).toUpperCase().padStart(width / 4, "0");
  }
  function volts(v) {
    return (v >= 0 ? "+" : "") + v.toFixed(3) + " V";
  }
  // The trace's volts scale: the first of 1, 2, 5, 10 V that holds every point.
  function scaleOf(peak) {
    for (const s of [1, 2, 5, 10]) if (peak <= s) return s;
    return Math.ceil(peak);
  }
  function seconds(s) {
    if (s >= 1) return +s.toPrecision(3) + " s";
    if (s >= 1e-3) return +(s * 1e3).toPrecision(3) + " ms";
    return +(s * 1e6).toPrecision(3) + " \u00B5s";
  }
  function period(ns) {
    if (!ns) return "no clock";
    return ns >= 1e6 ? (ns / 1e6).toFixed(3) + " ms" : (ns / 1e3).toFixed(1) + " \u00B5s";
  }

  async function post(action, body, message) {
    try {
      const r = await fetch("/api/" + action, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Panel-Token": token },
        body: JSON.stringify(body),
      });
      const answer = await r.json().catch(() => ({ message: r.statusText }));
      if (message) {
        message.classList.toggle("error", !r.ok);
        message.textContent = r.ok ? "done" : answer.message || r.statusText;
      }
      return r.ok;
    } catch (e) {
      if (message) { message.classList.add("error"); message.textContent = String(e); }
      return false;
    }
  }

  // ---- Layout -----------------------------------------------------------------------------

  function keyOf(state) {
    return JSON.stringify(state.boards.map(b => [b.name, b.serial, b.ports.map(p => [p.device, p.width]),
      b.counters.length, !!b.pacer, b.ain ? b.ain.length : 0, b.aout ? b.aout.length : 0, !!b.watchdog]));
  }

  function portRows(board, port, refs) {
    const rows = [];
    const relay = port.device.endsWith("RL0A");
    for (let high = port.width - 1; high >= 0; high -= 8) {
      const lamps = el("div", { class: "lamps" });
      for (let bit = high; bit > high - 8; --bit) {
        const lamp = el("button", { class: "lamp" + (bit % 4 === 3 && bit !== high ? " gap" : ""),
          type: "button", "data-line": port.device + ":" + bit, "data-bit": bit,
          title: port.device + " bit " + bit }, String(bit));
        lamp.addEventListener("click", () => {
          if (lamp.getAttribute("data-dir") !== "in") return;
          const level = lamp.getAttribute("data-level") === "1" ? 0 : 1;
          post("lines", { device: port.device, bit: bit, level: level });
        });
        refs.lamps.push({ lamp, device: port.device, bit });
        lamps.append(lamp);
      }
      const name = port.width > 8 ? port.label + (high > 7 ? " hi" : " lo") : port.label;
      const dir = el("span", { class: "dir" });
      const hexText = el("span", { class: "hex" });
      const row = el("div", { class: "port" + (relay ? " relay" : ""), "data-port": port.device },
        el("span", { class: "name", title: port.device }, name), dir, lamps, hexText);
      refs.ports.push({ device: port.device, dir, hex: hexText, high, row });
      rows.push(row);
    }
    return rows;
  }

  function buildBoard(b, refs) {
    const card = el("article", { class: "card board", "data-board": b.name, "data-kind": b.kind,
      "data-serial": b.serial },
      el("h2", {}, b.name, el("span", { class: "kind" }, KIND_NAMES[b.kind] || b.kind),
        el("span", { class: "serial", title: "board information " + b.info }, "serial " + b.serial)));
    if (b.ports.length) {
      const g = el("div", { class: "group" });
      for (const p of b.ports) g.append(...portRows(b, p, refs));
      card.append(g);
    }
    if (b.ain) {
      const grid = el("div", { class: "ain-grid" });
      // Two columns: channels 0-7 on the left, 8-15 on the right.
      const order = [];
      for (let i = 0; i < b.ain.length / 2; ++i) order.push(i, i + b.ain.length / 2);
      for (const i of order) {
        const c = b.ain[i];
        const key = b.name + ":" + c.channel;
        const line = svg("polyline", {});
        const graph = svg("svg", { viewBox: "0 0 100 20", preserveAspectRatio: "none" });
        graph.append(line);
        // The trace's scales: the volts of its top edge (the bottom is the same below 0) and
        // the time it spans.
        const vscale = el("span", { class: "vscale" }), tscale = el("span", { class: "tscale" });
        const plot = el("span", { class: "plot" }, graph, vscale, tscale);
        const v = el("span", { class: "v" });
        const row = el("div", { class: "ain", "data-ain": key, title: "select for the signal form" },
          el("span", { class: "ch" }, String(c.channel)), plot, v);
        row.addEventListener("click", () => selectChannel(b.name, c.channel));
        refs.ain.push({ key, board: b.name, channel: c.channel, line, v, row, vscale, tscale });
        grid.append(row);
      }
      card.append(el("div", { class: "group" }, el("div", { class: "group-title" }, "analog inputs"), grid));
    }
    if (b.aout && b.aout.length) {
      const row = el("div", { class: "aouts" });
      b.aout.forEach((o, i) => {
        const v = el("b", {});
        row.append(el("span", { class: "aout", "data-aout": o.device }, "AO" + i + " ", v));
        refs.aout.push({ device: o.device, v, e: row.lastChild });
      });
      card.append(el("div", { class: "group" }, el("div", { class: "group-title" }, "analog outputs"), row));
    }
    if (b.watchdog) {
      const state = el("span", { class: "state" });
      const fill = el("div", {});
      const facts = el("span", { class: "wdt-facts" });
      const w = el("div", { class: "wdt", "data-wdt": b.name }, state, el("div", { class: "bar" }, fill), facts);
      refs.wdt.push({ board: b.name, e: w, state, fill, facts });
      card.append(el("div", { class: "group" }, w));
    }
    if (b.counters.length) {
      const row = el("div", { class: "counters" });
      for (const c of b.counters) {
        const text = el("span", {});
        const e = el("span", { class: "counter", "data-counter": c.device }, "C" + c.index + " ", text);
        refs.counters.push({ device: c.device, e, text });
        row.append(e);
      }
      card.append(el("div", { class: "group" }, row));
    }
    if (b.pacer) {
      const state = el("b", { class: "state" }), per = el("b", {}), ticks = el("b", {});
      const p = el("div", { class: "pacer", "data-pacer": b.name },
        el("span", {}, "pacer ", state), el("span", {}, "period ", per), el("span", {}, "ticks ", ticks));
      refs.pacers.push({ board: b.name, e: p, state, per, ticks });
      card.append(p);
    }
    return card;
  }

  function build(state) {
    refs = { lamps: [], ports: [], ain: [], aout: [], wdt: [], counters: [], pacers: [] };
    const boards = document.getElementById("boards");
    boards.replaceChildren(...state.boards.map(b => buildBoard(b, refs)));
    if (!state.boards.length) boards.append(el("p", { class: "empty" }, "no boards installed"));

    // The forms' choices follow the boards.
    const form = document.getElementById("signal-form");
    const adcs = state.boards.filter(b => b.ain).map(b => b.name);
    form.board.replaceChildren(...adcs.map(n => el("option", {}, n)));
    if (!form.channel.options.length)
      for (let c = 0; c < 16; ++c) form.channel.append(el("option", {}, String(c)));
    const devices = document.getElementById("fault-form").device;
    const chosen = devices.value;
    devices.replaceChildren(el("option", { value: "" }, "every device"));
    for (const b of state.boards) {
      const names = [...b.ports.map(p => p.device), ...b.counters.map(c => c.device),
        ...(b.aout || []).map(o => o.device)];
      if (b.ain) names.push(b.name + "_AI00");
      if (b.watchdog) names.push(b.name + "_WD00");
      for (const n of names) devices.append(el("option", {}, n));
    }
    devices.value = [...devices.options].some(o => o.value === chosen) ? chosen : "";
    if (selected && !refs.ain.some(a => a.key === selected)) selected = null;
    markSelected();
  }

  // ---- Values ------------------------------------------------------------------------------

  function update(state) {
    const key = keyOf(state);
    if (key !== layoutKey) { build(state); layoutKey = key; }
    const boards = new Map(state.boards.map(b => [b.name, b]));
    const ports = new Map();
    for (const b of state.boards) for (const p of b.ports) ports.set(p.device, p);

    for (const { lamp, device, bit } of refs.lamps) {
      const p = ports.get(device);
      const out = (p.outputs >> bit) & 1;
      setAttr(lamp, "data-dir", out ? "out" : "in");
      setAttr(lamp, "data-level", ((out ? p.latch : p.value) >> bit) & 1);
    }
    for (const r of refs.ports) {
      const p = ports.get(r.device);
      const mask = r.high > 7 ? 0xFF00 : 0xFF;
      const o = p.outputs & mask;
      setText(r.dir, o === 0 ? "in" : o === mask ? "out" : "mixed");
      setAttr(r.row, "data-value", p.value);
      setText(r.hex, hex((p.value & mask) >> (r.high > 7 ? 8 : 0), 8));
    }
    for (const a of refs.ain) {
      const c = boards.get(a.board).ain[a.channel];
      setAttr(a.row, "data-volts", c.volts);
      setAttr(a.row, "data-shape", c.shape);
      setText(a.v, volts(c.volts));
      const points = c.trace || [c.volts, c.volts];
      const span = scaleOf(Math.max(...points.map(Math.abs)));
      const step = 100 / (points.length - 1);
      setAttr(a.line, "points", points.map((v, i) =>
        (i * step).toFixed(1) + "," + (10 - 9 * v / span).toFixed(2)).join(" "));
      setText(a.vscale, "\u00B1" + span + " V");
      setAttr(a.vscale, "data-volts", span);
      setText(a.tscale, c.trace_s ? seconds(c.trace_s) : "");
      setAttr(a.tscale, "data-seconds", c.trace_s || 0);
      a.row.title = c.shape + (c.shape === "constant" || c.shape === "wired" ? "" :
        " " + c.amplitude + " V, " + c.frequency + " Hz") + (c.offset ? ", offset " + c.offset + " V" : "");
    }
    for (const o of refs.aout) {
      const b = boards.get(o.device.split("_")[0]);
      const s = b.aout.find(x => x.device === o.device);
      setAttr(o.e, "data-volts", s.volts);
      setText(o.v, volts(s.volts));
    }
    for (const w of refs.wdt) {
      const s = boards.get(w.board).watchdog;
      setAttr(w.e, "data-state", s.state);
      setAttr(w.e, "data-time-left", s.time_left_ms);
      setText(w.state, s.state);
      w.fill.style.width = (s.enabled && s.timeout_ms ? 100 * s.time_left_ms / s.timeout_ms : 0) + "%";
      setText(w.facts, "left " + s.time_left_ms + " of " + s.timeout_ms + " ms" +
        (s.warning_ms ? ", warns at " + s.warning_ms : "") + ", trips " + s.trips);
    }
    for (const c of refs.counters) {
      const b = boards.get(c.device.split("_")[0]);
      const s = b.counters.find(x => x.device === c.device);
      setAttr(c.e, "data-mode", s.mode);
      setAttr(c.e, "data-count", s.count);
      setText(c.text, s.programmed ? "m" + s.mode + " " + s.count : "idle");
    }
    for (const p of refs.pacers) {
      const s = boards.get(p.board).pacer;
      setAttr(p.e, "data-ticks", s.ticks);
      setAttr(p.e, "data-running", s.enabled ? 1 : 0);
      setText(p.state, s.enabled ? "running" : "stopped");
      setText(p.per, period(s.period_ns));
      setText(p.ticks, s.ticks);
    }
    updateTrace(state.trace);
    updateClients(state.clients || []);
    setText(document.getElementById("summary"), state.boards.length + " board" +
      (state.boards.length === 1 ? "" : "s") + ": " + state.boards.map(b => b.name).join(", "));
  }

  function updateTrace(trace) {
    const toggle = document.getElementById("trace-toggle");
    setText(toggle, trace.on ? "Trace off" : "Trace on");
    toggle.dataset.on = trace.on ? "1" : "0";
    setText(document.getElementById("trace-count"), trace.on ? "(" + trace.count + " kept)" : "(trace off)");
    const rows = trace.requests.map(r => {
      const tr = el("tr", { "data-sequence": r.sequence, "data-device": r.device, "data-kind": r.kind,
        "data-outcome": r.outcome, title: "#" + r.sequence + " " + r.text },
        el("td", {}, r.device), el("td", {}, r.kind),
        el("td", {}, r.outcome === "refused" || r.outcome === "error" ? r.outcome + " " + r.error : r.outcome),
        el("td", { class: "client", title: r.client || "this process" }, r.client || "-"));
      return tr;
    });
    const body = document.getElementById("trace-rows");
    const key = trace.requests.map(r => r.sequence + r.outcome).join();
    if (body.dataset.key !== key) { body.replaceChildren(...rows); body.dataset.key = key; }
  }

  // The programs that use the boards, each with the devices it holds open.
  function updateClients(clients) {
    const list = document.getElementById("client-rows");
    const key = JSON.stringify(clients);
    if (list.dataset.key === key) return;
    list.dataset.key = key;
    list.replaceChildren(...clients.map(c => el("li", { "data-client": c.name,
      "data-devices": c.devices.join(" ") }, el("b", {}, c.name), " ",
      c.devices.length ? c.devices.join(", ") : el("span", { class: "empty" }, "holds nothing"))));
    if (!clients.length) list.append(el("li", { class: "empty" }, "no program uses the boards"));
  }

  // ---- Forms ------------------------------------------------------------------------------

  function selectChannel(board, channel) {
    selected = board + ":" + channel;
    const form = document.getElementById("signal-form");
    form.board.value = board;
    form.channel.value = String(channel);
    markSelected();
  }
  function markSelected() {
    if (!refs) return;
    for (const a of refs.ain) a.row.classList.toggle("selected", a.key === selected);
  }

  function setupForms() {
    const signal = document.getElementById("signal-form");
    signal.addEventListener("submit", ev => {
      ev.preventDefault();
      const f = signal.elements;
      post("signal", { board: f.board.value, channel: Number(f.channel.value), shape: f.shape.value,
        amplitude: Number(f.amplitude.value), offset: Number(f.offset.value),
        frequency: Number(f.frequency.value) }, signal.querySelector(".message"));
    });
    signal.channel.addEventListener("change", () => selectChannel(signal.board.value, Number(signal.channel.value)));

    const fault = document.getElementById("fault-form");
    fault.kind.append(el("option", { value: "-1" }, "every request"));
    REQUEST_KINDS.forEach((k, i) => fault.kind.append(el("option", { value: String(i) }, k)));
    fault.addEventListener("submit", ev => {
      ev.preventDefault();
      const f = fault.elements;
      post("fault", { device: f.device.value, kind: Number(f.kind.value), action: f.action.value,
        value: Number(f.value.value), count: Number(f.count.value) }, fault.querySelector(".message"));
    });
    document.getElementById("clear-faults").addEventListener("click", () =>
      post("clear-faults", {}, fault.querySelector(".message")));
    document.getElementById("trace-toggle").addEventListener("click", ev =>
      post("trace", { on: ev.target.dataset.on !== "1" }));
    document.getElementById("trace-clear").addEventListener("click", () => post("trace", { clear: true }));
  }

  // ---- Live state -------------------------------------------------------------------------

  // The page shows what the service last said; once the service is gone (or no longer
  // answers) every value is greyed out and the header says so: the boards may have changed
  // since. A service started again serves its page at a new URL with a new token.
  const SILENT_MS = 12000;  // the service says it is alive every 5 s
  let heard = 0;
  function live() {
    heard = Date.now();
    document.body.classList.remove("stale");
    const link = document.getElementById("link");
    setAttr(link, "data-link", "live");
    setText(link, "live");
  }
  function notLive(why) {
    document.body.classList.add("stale");
    const link = document.getElementById("link");
    setAttr(link, "data-link", "lost");
    setText(link, "not live: " + why);
  }
  async function whyLost() {
    try {
      const r = await fetch("/state?token=" + encodeURIComponent(token), { cache: "no-store" });
      if (r.status === 403)
        notLive("the simulator service was started again; open its new URL (hrx sim panel prints it)");
      else if (r.ok)
        notLive("reconnecting");
      else
        notLive("the panel answers " + r.status);
    } catch (e) {
      notLive("the simulator service is gone; once it runs again, open its new URL " +
        "(hrx sim panel prints it)");
    }
  }
  function connect() {
    const events = new EventSource("/events?token=" + encodeURIComponent(token));
    events.addEventListener("state", ev => {
      live();
      update(JSON.parse(ev.data));
    });
    events.addEventListener("alive", live);
    events.addEventListener("error", () => {
      whyLost();
      // A stream the browser gave up (the service refused it) is asked for again now and then.
      if (events.readyState === EventSource.CLOSED) setTimeout(connect, 3000);
      if (events.readyState === EventSource.CLOSED) events.close();
    });
    setInterval(() => {
      if (heard && Date.now() - heard > SILENT_MS &&
          document.getElementById("link").getAttribute("data-link") === "live")
        notLive("the simulator service does not answer");
    }, 2000);
  }

  setupForms();
  connect();
})();
