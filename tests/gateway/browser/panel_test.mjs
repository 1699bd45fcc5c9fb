// The web panel in a real browser (Debian's chromium, headless), against `tessaran serve` over
// two simulated controllers: moving a slider sets the simulator's level, a change made with the
// command shows on the page, a lost controller shows as lost. Keeps a screenshot.
//
//   node panel_test.mjs TESSARAN_BINARY SCREENSHOT.png
// Chromium: $TESSARAN_CHROMIUM, else `chromium` on PATH.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

const [cli, screenshot] = process.argv.slice(2);
const TOKEN = "panel-test-token";
const WAIT = 20000;
const children = [];
const pageErrorsSeen = [];
const dir = mkdtempSync(join(tmpdir(), "tessaran-panel-"));

function fail(message) {
  console.error("FAIL: " + message);
  process.exitCode = 1;
  throw new Error(message);
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function answers(port) {
  return new Promise((resolve) => {
    const c = connect(port, "127.0.0.1", () => { c.destroy(); resolve(true); });
    c.on("error", () => resolve(false));
  });
}

async function until(what, check) {
  const end = Date.now() + WAIT;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  fail("timed out waiting for " + what + (pageErrorsSeen.length ? " (page: " + pageErrorsSeen.join("; ") + ")" : ""));
}

function start(args) {
  const child = spawn(cli, args, { stdio: ["ignore", "ignore", "inherit"] });
  children.push(child);
  return child;
}

function findChromium() {
  if (process.env.TESSARAN_CHROMIUM) return process.env.TESSARAN_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// The level of a channel as the simulator itself answers it, through the command.
function simulatorLevel(port, channel) {
  const out = execFileSync(cli, ["status", "-p", String(port), "-c", String(channel)], { encoding: "utf8" });
  const m = /reply\s+@\d\dOF(\d{3})/.exec(out);
  return m ? Number(m[1]) : null;
}

async function main() {
  const [p1, p2, http] = [await freePort(), await freePort(), await freePort()];
  const sims = [start(["simulate", "--port", String(p1)]), start(["simulate", "--port", String(p2)])];
  await until("the simulators", async () => (await answers(p1)) && (await answers(p2)));
  const station = join(dir, "station.toml");
  writeFileSync(station, `name = "line-a"
[controllers.line1]
address = "tcp://127.0.0.1:${p1}"
channels = { ring = 1, coax = 2 }
[controllers.line2]
address = "tcp://127.0.0.1:${p2}"
[recipes.inspect]
line1 = { ring = 120, coax = 60 }
line2 = { 3 = 40 }
[gateway]
listen = "127.0.0.1:${http}"
token = "${TOKEN}"
`);
  start(["serve", "--station", station, "--poll", "300"]);
  await until("the gateway", () => answers(http));

  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${join(dir, "profile")}`,
                "--window-size=1280,900", "--disable-dev-shm-usage"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const pageErrors = [];
    page.on("pageerror", (e) => { pageErrors.push(e.message); pageErrorsSeen.push(e.message); });
    await page.goto(`http://127.0.0.1:${http}/`);
    await page.type("#token", TOKEN);
    await page.keyboard.press("Tab");  // the field's change keeps the token
    const card = (name) => `.card[data-controller="${name}"]`;
    const badge = (name) => page.$eval(`${card(name)} .badge`, (e) => e.textContent);
    await until("both controllers connected", async () =>
      (await badge("line1")) === "connected" && (await badge("line2")) === "connected");

    // A slider moved with the keyboard, as on a tablet with a hardware keyboard: End is its top.
    await page.focus(`${card("line1")} .channel[data-channel="1"] [data-role=slider]`);
    await page.keyboard.press("End");
    await until("the simulator at 255 from the slider", () => simulatorLevel(p1, 1) === 255);
    for (let i = 0; i < 5; ++i) await page.keyboard.press("ArrowLeft");
    await until("the simulator at 250 from the slider", () => simulatorLevel(p1, 1) === 250);

    // A change made with the command, straight to the controller, shows on the page.
    execFileSync(cli, ["set", "77", "-p", String(p2), "-c", "3"], { stdio: "ignore" });
    const level = () => page.$eval(`${card("line2")} .channel[data-channel="3"] [data-role=level]`, (e) => e.value);
    await until("77 on the page", async () => (await level()) === "77");

    // A recipe button sets both controllers (after the panel's hands-off time of the slider).
    await new Promise((r) => setTimeout(r, 1600));
    await page.click('button[data-recipe="inspect"]');
    await until("the recipe applied", () => simulatorLevel(p1, 2) === 60 && simulatorLevel(p2, 3) === 40);

    // A controller that goes away shows as lost.
    sims[1].kill("SIGTERM");
    await until("line2 lost", async () => (await badge("line2")) === "lost");
    await until("its error listed", () => page.$eval("#errors", (e) => e.textContent.includes("line2")));
    if ((await badge("line1")) !== "connected") fail("line1 should still be connected");
    if (pageErrors.length) fail("errors on the page: " + pageErrors.join("; "));
    if (screenshot) await page.screenshot({ path: screenshot, fullPage: false });
    console.log("panel test passed");
  } finally {
    await browser.close();
  }
}

try {
  await main();
} catch (e) {
  if (!process.exitCode) {
    console.error("FAIL: " + e.message);
    process.exitCode = 1;
  }
} finally {
  for (const c of children) c.kill("SIGTERM");
  rmSync(dir, { recursive: true, force: true });
}
