// The web page in a real browser: Debian's chromium (or the one that
// UPCHEAT_CHROMIUM names, else the first chromium on PATH), driven by
// playwright-core, on the site that UPCHEAT_SITE names (build/web/site by
// default), served over http from 127.0.0.1 and opened from file://.
//
//   node --test tests/web/page.test.js
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const url = require("url");
const { chromium } = require("playwright-core");

const ROOT = path.join(__dirname, "..", "..");
const SITE = path.resolve(process.env.UPCHEAT_SITE || path.join(ROOT, "build", "web", "site"));
const CHEATS = Buffer.from("; sample\r\ngame:0:4E0:7F:0:Lives\r\ngame:1:10:5:43:Hit:Note\r\n");
const CONVERTED = Buffer.from("; sample\r\n:game:00000000:4E0:7F:FFFFFFFF:Lives\r\n" +
  ":game:01000040:10:00:FFFFFF05:Hit:Note\r\n");
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

let browser;
let server;
let site; // the http address of the site
const served = []; // every path the server was asked for

function findChromium() {
  if (process.env.UPCHEAT_CHROMIUM) return process.env.UPCHEAT_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on PATH; set UPCHEAT_CHROMIUM");
}

before(async () => {
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-dev-shm-usage", "--disable-background-networking",
      "--disable-component-update", "--no-first-run"],
  });
  server = http.createServer((request, response) => {
    served.push(request.url);
    const name = path.join(SITE, decodeURIComponent(new URL(request.url, "http://x").pathname));
    if (!name.startsWith(SITE) || !fs.existsSync(name) || fs.statSync(name).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(name)] || "application/octet-stream" });
    response.end(fs.readFileSync(name));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  site = "http://127.0.0.1:" + server.address().port + "/index.html";
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// A fresh page at `address`, with every request of its that was answered
// (one that the page's policy stops is tried but fails).
async function open(address) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  context.on("requestfinished", (request) => requests.push(request.url()));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(address);
  return { context, page, requests, errors };
}

// Waits until `count` entries have ended (converted or failed).
async function ended(page, count) {
  await page.waitForFunction((n) =>
    document.querySelectorAll("#results .entry .download:not([hidden]), #results .entry.failed")
      .length >= n, count, { timeout: 120000 });
}

// What the page gave for entry `index`: its download's name and bytes,
// the status line and the reports shown.
async function entry(page, index) {
  const item = page.locator("#results .entry").nth(index);
  const status = await item.locator(".status").textContent();
  const reports = await item.locator(".reports pre").count() ?
    await item.locator(".reports pre").textContent() : "";
  const link = item.locator(".download");
  if (await link.isHidden()) return { status, reports, name: null, bytes: null };
  const [download] = await Promise.all([page.waitForEvent("download"), link.click()]);
  const bytes = fs.readFileSync(await download.path());
  return { status, reports, name: download.suggestedFilename(), bytes };
}

function cliCases() {
  const folder = path.join(ROOT, "tests", "cli");
  const cases = [];
  for (const name of fs.readdirSync(folder).sort()) {
    const dir = path.join(folder, name);
    if (!fs.existsSync(path.join(dir, "out")) || !fs.existsSync(path.join(dir, "args"))) continue;
    const args = fs.readFileSync(path.join(dir, "args"), "utf8").split("\n").filter(Boolean);
    const outputs = [];
    const walk = (at) => {
      for (const child of fs.readdirSync(at)) {
        const full = path.join(at, child);
        if (fs.statSync(full).isDirectory()) walk(full); else outputs.push(full);
      }
    };
    walk(path.join(dir, "out"));
    const expected = outputs.filter((o) => !fs.existsSync(
      path.join(dir, "in", path.relative(path.join(dir, "out"), o))) ||
      path.basename(o) !== path.basename(args[0]));
    cases.push({
      name,
      input: path.join(dir, "in", args[0]),
      named: args.length === 1, // the program made the output name
      output: expected[0],
      stderr: fs.readFileSync(path.join(dir, "stderr")),
    });
  }
  return cases;
}

test("every converting command-line case, several files at once, byte for byte", async () => {
  const cases = cliCases();
  assert.ok(cases.length >= 5);
  const { context, page, errors } = await open(site);
  await page.locator("#files").setInputFiles(cases.map((c) => ({
    name: path.basename(c.input), mimeType: "application/octet-stream",
    buffer: fs.readFileSync(c.input),
  })));
  await ended(page, cases.length);
  for (const [index, c] of cases.entries()) {
    const got = await entry(page, index);
    assert.deepEqual(got.bytes, fs.readFileSync(c.output), c.name);
    if (c.named) assert.equal(got.name, path.basename(c.output), c.name);
    assert.equal(got.reports, new TextDecoder().decode(c.stderr), c.name);
    const reports = c.stderr.toString("latin1").split("ERROR !").length - 1;
    assert.match(got.status, new RegExp(" lines? read, " + reports + " reports?\\.$"), c.name);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("files dropped anywhere on the page", async () => {
  const { context, page } = await open(site);
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], "dropped.dat"));
    transfer.items.add(new File([], "empty.dat"));
    for (const type of ["dragenter", "dragover", "drop"]) {
      document.querySelector("h1").dispatchEvent(new DragEvent(type,
        { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
  }, Array.from(CHEATS));
  await ended(page, 2);
  const dropped = await entry(page, 0);
  assert.equal(dropped.name, "dropped.out");
  assert.deepEqual(dropped.bytes, CONVERTED);
  assert.equal(dropped.status, "3 lines read, 0 reports.");
  const empty = await entry(page, 1);
  assert.equal(empty.name, "empty.out");
  assert.deepEqual(empty.bytes, Buffer.alloc(0));
  assert.ok(await page.locator("#drop-overlay").isHidden());
  await context.close();
});

test("by keyboard alone, every control labelled", async () => {
  const { context, page } = await open(site);
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "files");
  assert.equal(await page.locator("label[for=files]").textContent(), "Choose cheat files…");
  await page.locator("#files").setInputFiles({ name: "k.dat", mimeType: "text/plain",
    buffer: Buffer.concat([CHEATS, Buffer.from("game:0:1:2:12:Bad\r\n")]) });
  await ended(page, 1);
  const labels = await page.evaluate(() => Array.from(
    document.querySelectorAll("progress, pre, a, summary, input"),
    (e) => e.getAttribute("aria-label") || e.labels?.[0]?.textContent || e.textContent));
  assert.ok(labels.every((label) => label && label.trim()), JSON.stringify(labels));
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "Download k.out");
  const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  assert.equal(download.suggestedFilename(), "k.out");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter"); // opens the reports
  assert.ok(await page.locator(".reports").evaluate((d) => d.open));
  await context.close();
});

test("opened straight from its folder (file://)", async () => {
  const { context, page, requests, errors } = await open(url.pathToFileURL(path.join(SITE, "index.html")).href);
  await page.locator("#files").setInputFiles({ name: "cheat.dat", mimeType: "text/plain", buffer: CHEATS });
  await ended(page, 1);
  const got = await entry(page, 0);
  assert.equal(got.name, "cheat.out");
  assert.deepEqual(got.bytes, CONVERTED);
  assert.deepEqual(requests.filter((r) => !r.startsWith("file://") && !r.startsWith("blob:")), []);
  assert.deepEqual(errors, []);
  await context.close();
});

// A file in a folder of its own, for files too large to hand over in
// memory; removed after the test.
function scratchFile(t, name) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "upcheat_web_"));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  return path.join(folder, name);
}

test("a line too long for the memory available, and the next file still converts", async (t) => {
  const long = scratchFile(t, "long.dat");
  fs.writeFileSync(long, Buffer.alloc(24 << 20, "x"));
  const { context, page } = await open(site);
  await page.evaluate(() => { document.documentElement.dataset.memoryLimit = String(8 << 20); });
  await page.locator("#files").setInputFiles(long);
  await page.locator("#files").setInputFiles({ name: "next.dat", mimeType: "text/plain", buffer: CHEATS });
  await ended(page, 2);
  const failed = await entry(page, 0);
  assert.equal(failed.status,
    "Unable to read 'long.dat' : a line is too long for the memory available !");
  assert.equal(failed.bytes, null);
  const next = await entry(page, 1);
  assert.deepEqual(next.bytes, CONVERTED);
  await context.close();
});

test("a large file: progress shown, the page answering throughout", async (t) => {
  const megabytes = Number(process.env.UPCHEAT_LARGE_MB) || 64;
  const count = Math.floor(megabytes * 1048576 / CHEATS.length);
  const file = scratchFile(t, "large.dat");
  const block = Buffer.concat(Array(16384).fill(CHEATS));
  const handle = fs.openSync(file, "w");
  for (let written = 0; written < count; written += 16384) fs.writeSync(handle, block);
  fs.closeSync(handle);
  const repeats = Math.ceil(count / 16384) * 16384;
  {
    const { context, page } = await open(site);
    await page.evaluate(() => {
      window.longestPause = 0;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        window.longestPause = Math.max(window.longestPause, now - last);
        last = now;
      }, 10);
    });
    await page.locator("#files").setInputFiles(file);
    await page.locator("#results progress:not([hidden])").waitFor({ timeout: 60000 });
    const started = Date.now();
    const answer = await page.evaluate(() => document.title);
    assert.ok(answer.startsWith("upcheat"));
    assert.ok(Date.now() - started < 1000, "the page did not answer while converting");
    await ended(page, 1);
    const longest = await page.evaluate(() => window.longestPause);
    assert.ok(longest < 100, "the page stood still for " + longest + " ms");
    const got = await entry(page, 0);
    assert.equal(got.bytes.length, CONVERTED.length * repeats);
    const wanted = Buffer.concat(Array(16384).fill(CONVERTED));
    for (let at = 0; at < got.bytes.length; at += wanted.length) {
      assert.ok(got.bytes.subarray(at, at + wanted.length).equals(wanted), "differs at " + at);
    }
    await context.close();
  }
});

test("no request leaves the page", async () => {
  const before = served.length;
  const { context, page, requests } = await open(site);
  const allowed = new Set(["/index.html", "/style.css", "/upcheat-module.js", "/engine.js",
    "/worker.js", "/app.js"]);
  assert.deepEqual(served.slice(before).filter((p) => !allowed.has(p)), []);
  const probe = site.replace("127.0.0.1", "localhost").replace("index.html", "probe");
  const tried = await page.evaluate(async (address) => {
    const image = new Image();
    image.src = address + "-image";
    try {
      await fetch(address + "-fetch");
      return "sent";
    } catch (error) {
      return "refused";
    }
  }, probe);
  assert.equal(tried, "refused");
  await page.locator("#files").setInputFiles({ name: "a.dat", mimeType: "text/plain", buffer: CHEATS });
  await ended(page, 1);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual(served.slice(before).filter((p) => !allowed.has(p)), []);
  assert.deepEqual(requests.filter((r) => !r.startsWith(site.replace("index.html", "")) &&
    !r.startsWith("blob:")), []);
  await context.close();
});
