// The station panel: cards drawn from /api/station, kept live by /api/events, changes posted
// to the API with the token typed in (kept in this browser only).
"use strict";

const MODES = ["continuous", "40us", "80us", "120us", "200us", "600us", "1ms", "4ms", "10ms", "20ms", "40ms"];
const MAX_ERRORS = 20;
const tokenField = document.getElementById("token");
tokenField.value = localStorage.getItem("tessaran-token") || "";
tokenField.addEventListener("change", () => localStorage.setItem("tessaran-token", tokenField.value));

function element(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  const { dataset = {}, ...rest } = props;
  Object.assign(e, rest);
  for (const [k, v] of Object.entries(dataset)) e.dataset[k] = v;
  for (const c of children) e.append(c);
  return e;
}

function showError(text) {
  const list = document.getElementById("errors");
  list.prepend(element("li", { textContent: new Date().toLocaleTimeString() + "  " + text }));
  while (list.children.length > MAX_ERRORS) list.lastChild.remove();
}

// One request at a time, in the order the user made the changes: requests in flight together
// may reach the gateway in either order, and the controller would keep the one that came last.
let sending = Promise.resolve();
function send(path, value) {
  const next = sending.then(() => post(path, value));
  sending = next;
  return next;
}

async function post(path, value) {
  const headers = { "Content-Type": "application/json" };
  if (tokenField.value) headers.Authorization = "Bearer " + tokenField.value;
  try {
    const res = await fetch(path, { method: "POST", headers, body: JSON.stringify(value === undefined ? {} : { value }) });
    const body = await res.json();
    if (!res.ok) showError(path + ": " + (body.error && body.error.message ? body.error.message : body.error || res.status));
    return body;
  } catch (e) {
    showError(path + ": " + e.message);
  }
}

function channelPath(controller, channel, action) {
  return `/api/controllers/${encodeURIComponent(controller)}/channels/${channel}/${action}`;
}

function channelRow(c, ch) {
  const label = Object.entries(c.labels).find(([, n]) => n === ch.channel);
  const max = c.series === "pfbr" ? 1023 : 255;
  const slider = element("input", { type: "range", min: 0, max, step: 1, value: ch.level ?? 0, dataset: { role: "slider" } });
  const number = element("input", { type: "number", min: 0, max, value: ch.level ?? 0, dataset: { role: "level" } });
  const setLevel = (v) => send(channelPath(c.name, ch.channel, "level"), Number(v));
  for (const input of [slider, number]) {
    for (const kind of ["input", "keydown", "pointerdown"]) input.addEventListener(kind, () => { input.dataset.touched = Date.now(); });
  }
  slider.addEventListener("input", () => { number.value = slider.value; });
  slider.addEventListener("change", () => setLevel(slider.value));
  number.addEventListener("change", () => { slider.value = number.value; setLevel(number.value); });
  const mode = element("select", { dataset: { role: "mode" } }, MODES.map((m) => element("option", { value: m, textContent: m })));
  mode.value = ch.mode ?? "continuous";
  mode.addEventListener("change", () => send(channelPath(c.name, ch.channel, "mode"), mode.value));
  const power = element("button", { type: "button", textContent: "off", dataset: { role: "power" } });
  power.addEventListener("click", () => send(channelPath(c.name, ch.channel, "power"), power.textContent !== "on"));
  const controls = element("div", { className: "controls" }, c.series === "pfbr" ? [power] : [mode, power]);
  const row = element("div", { className: "channel", dataset: { channel: ch.channel } },
                      [element("span", { className: "name", textContent: label ? `${ch.channel} ${label[0]}` : `${ch.channel}` }),
                       slider, number, controls]);
  showChannel(row, ch);
  return row;
}

// A control the user is moving is left alone: state that comes meanwhile is older than their hand.
const HANDS_OFF_MS = 1500;

function showChannel(row, ch) {
  if (ch.level !== null && ch.level !== undefined) {
    for (const role of ["slider", "level"]) {
      const input = row.querySelector(`[data-role=${role}]`);
      if (Date.now() - Number(input.dataset.touched || 0) > HANDS_OFF_MS) input.value = ch.level;
    }
  }
  if (ch.mode) row.querySelector("[data-role=mode]") && (row.querySelector("[data-role=mode]").value = ch.mode);
  if (ch.power) {
    const b = row.querySelector("[data-role=power]");
    b.textContent = ch.power;
    b.classList.toggle("on", ch.power === "on");
  }
}

function showConnection(name, connected) {
  const card = document.querySelector(`.card[data-controller="${CSS.escape(name)}"]`);
  if (!card) return;
  const badge = card.querySelector(".badge");
  badge.textContent = connected ? "connected" : "lost";
  badge.className = "badge " + (connected ? "connected" : "lost");
  card.classList.toggle("is-lost", !connected);
}

function drawControllers(controllers) {
  const main = document.getElementById("controllers");
  main.replaceChildren(...controllers.map((c) => {
    const card = element("article", { className: "card", dataset: { controller: c.name } }, [
      element("header", {}, [element("h2", { textContent: c.name }), element("span", { className: "badge" })]),
      element("small", { textContent: c.address }),
      ...c.channels.map((ch) => channelRow(c, ch)),
    ]);
    return card;
  }));
  for (const c of controllers) {
    showConnection(c.name, c.connected);
    if (c.last_error) showError(`${c.name}: ${c.last_error}`);
  }
}

function drawRecipes(recipes) {
  const box = document.getElementById("recipes");
  box.replaceChildren(...recipes.map((r) => {
    const b = element("button", { type: "button", textContent: "Recipe " + r.name, dataset: { recipe: r.name } });
    b.addEventListener("click", () => send(`/api/recipes/${encodeURIComponent(r.name)}/apply`));
    return b;
  }));
}

function onEvent(e) {
  const event = JSON.parse(e.data);
  switch (event.kind) {
    case "snapshot": drawControllers(event.controllers); break;
    case "overflow": load(); break;
    case "state": {
      const row = document.querySelector(`.card[data-controller="${CSS.escape(event.controller)}"] .channel[data-channel="${event.channel}"]`);
      if (row) showChannel(row, event);
      break;
    }
    case "connected": showConnection(event.controller, true); break;
    case "lost": showConnection(event.controller, false); break;
    case "failed": showError(`${event.controller}: ${event.error}`); break;
    default: break;
  }
}

function listen() {
  const query = tokenField.value ? "?token=" + encodeURIComponent(tokenField.value) : "";
  const stream = new EventSource("/api/events" + query);
  const badge = document.getElementById("stream");
  stream.onopen = () => { badge.textContent = "live"; badge.className = "badge connected"; };
  stream.onerror = () => { badge.textContent = "reconnecting"; badge.className = "badge lost"; };
  stream.onmessage = onEvent;
}

async function load() {
  const headers = tokenField.value ? { Authorization: "Bearer " + tokenField.value } : {};
  const res = await fetch("/api/station", { headers });
  if (!res.ok) { showError("station: " + res.status + " (is the token right?)"); return; }
  const station = await res.json();
  document.getElementById("station").textContent = "Station " + station.station;
  document.title = "Tessaran " + station.station;
  drawRecipes(station.recipes);
  drawControllers(station.controllers);
}

load().then(listen);
