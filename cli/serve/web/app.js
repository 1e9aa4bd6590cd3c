// The chat page: talks to the server's JSON API, listens to the session's
// event stream for what the brain says by itself, and keeps the session id
// and the lines shown in local storage, so that a reload or a server
// restart finds the same conversation again.
"use strict";

const KEY_ID = "velmor.session";
const KEY_LOG = "velmor.transcript";
const MAX_LINES = 300;

const log = document.getElementById("log");
const form = document.getElementById("form");
const input = document.getElementById("input");
const send = document.getElementById("send");
const status = document.getElementById("status");

let sessionId = localStorage.getItem(KEY_ID);
let lines = [];
let events = null;
let retryTimer = null;

try { lines = JSON.parse(localStorage.getItem(KEY_LOG) || "[]"); } catch (e) { lines = []; }
if (!Array.isArray(lines)) lines = [];

function setStatus(text, offline) {
  status.textContent = text;
  status.classList.toggle("offline", !!offline);
}

function show(kind, text) {
  const div = document.createElement("div");
  div.className = "line " + kind;
  div.textContent = text;  // never markup: texts come from the brain and the visitor
  log.appendChild(div);
  log.scrollTop = log.scrollHeight;
}

function add(kind, text) {
  lines.push({ kind, text });
  if (lines.length > MAX_LINES) lines = lines.slice(-MAX_LINES);
  localStorage.setItem(KEY_LOG, JSON.stringify(lines));
  show(kind, text);
}

async function api(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const res = await fetch(path, options);
  let data = null;
  if (res.status !== 204) {
    try { data = await res.json(); } catch (e) { data = null; }
  }
  return { status: res.status, data };
}

async function newSession(note) {
  if (events) { events.close(); events = null; }
  sessionId = null;
  localStorage.removeItem(KEY_ID);
  lines = [];
  localStorage.removeItem(KEY_LOG);
  log.textContent = "";
  if (note) add("note", note);
  const r = await api("POST", "/v1/sessions");
  if (r.status !== 201) throw new Error((r.data && r.data.message) || "could not start a conversation");
  sessionId = r.data.id;
  localStorage.setItem(KEY_ID, sessionId);
  for (const text of r.data.replies) add("brain", text);
  listen();
}

function listen() {
  if (events) events.close();
  events = new EventSource("/v1/sessions/" + sessionId + "/events");
  events.addEventListener("open", () => setStatus("connected"));
  events.addEventListener("volition", (e) => {
    try { add("volition", JSON.parse(e.data).text); } catch (err) { /* not ours */ }
  });
  events.addEventListener("error", () => {
    setStatus("reconnecting…", true);
    // The browser retries by itself unless the server refused the stream.
    if (events.readyState === EventSource.CLOSED) scheduleReconnect();
  });
}

function scheduleReconnect() {
  if (retryTimer) return;
  retryTimer = setTimeout(async () => {
    retryTimer = null;
    await connect();
  }, 2000);
}

// Finds the stored session again (after a reload or a server restart), or
// starts a new one when the server no longer knows it.
async function connect() {
  try {
    if (!sessionId) {
      await newSession();
      setStatus("connected");
      return;
    }
    const r = await api("GET", "/v1/sessions/" + sessionId);
    if (r.status === 404) {
      await newSession("The server no longer knows the last conversation; this is a new one.");
    } else if (r.status === 200) {
      listen();
    } else {
      throw new Error("HTTP " + r.status);
    }
    setStatus("connected");
  } catch (e) {
    setStatus("server unreachable, retrying…", true);
    scheduleReconnect();
  }
}

form.addEventListener("submit", async (e) => {
  e.preventDefault();
  const text = input.value;
  if (!text.trim() || !sessionId) return;
  send.disabled = true;
  try {
    let r = await api("POST", "/v1/sessions/" + sessionId + "/messages", { text });
    if (r.status === 404) {
      await newSession("The server no longer knows the last conversation; this is a new one.");
      r = await api("POST", "/v1/sessions/" + sessionId + "/messages", { text });
    }
    if (r.status === 200) {
      add("visitor", text);
      input.value = "";
      for (const reply of r.data.replies) add("brain", reply);
      setStatus("connected");
    } else {
      add("note", (r.data && r.data.message) || ("The server answered HTTP " + r.status + "."));
    }
  } catch (err) {
    setStatus("server unreachable, retrying…", true);
    add("note", "Could not reach the server; your message was not sent.");
    scheduleReconnect();
  } finally {
    send.disabled = false;
    input.focus();
  }
});

document.getElementById("restart").addEventListener("click", async () => {
  const old = sessionId;
  try {
    if (old) await api("DELETE", "/v1/sessions/" + old);
    await newSession();
  } catch (e) {
    setStatus("server unreachable", true);
  }
});

for (const line of lines) show(line.kind, line.text);
connect();
