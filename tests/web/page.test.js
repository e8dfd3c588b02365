// The web page in a real browser engine, the one UPCHEAT_BROWSER names
// (chromium, firefox or webkit; see browsers.cjs), on a copy of the site
// that UPCHEAT_SITE names (build/web/site by default), served over http
// from 127.0.0.1 and opened from file://. The copy loads test_hook.js
// first, so that downloads are read and problems seen alike in every
// engine; the page itself is as built.
//
//   UPCHEAT_BROWSER=firefox node --test tests/web/page.test.js
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const url = require("url");
const { launch } = require("./browsers.cjs");
const fflate = require("fflate");

const ENGINE = process.env.UPCHEAT_BROWSER || "chromium";
const ROOT = path.join(__dirname, "..", "..");
const SITE = path.resolve(process.env.UPCHEAT_SITE || path.join(ROOT, "build", "web", "site"));
const CHEATS = Buffer.from("; sample\r\ngame:0:4E0:7F:0:Lives\r\ngame:1:10:5:43:Hit:Note\r\n");
const CONVERTED = Buffer.from("; sample\r\n:game:00000000:4E0:7F:FFFFFFFF:Lives\r\n" +
  ":game:01000040:10:00:FFFFFF05:Hit:Note\r\n");
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".svg": "image/svg+xml" };
const WHOLE = 4 << 20; // downloads up to this size are compared byte for byte

let browser;
let server;
let scratch; // a folder for this run's files, removed at the end
let site; // the test copy of the site
let address; // its http address
const served = []; // every path the server was asked for

// A copy of the site that loads test_hook.js before anything else, with
// its policy changed by `policy` (for the pages that cannot convert).
function copySite(name, policy = (p) => p) {
  const folder = path.join(scratch, name);
  fs.cpSync(SITE, folder, { recursive: true });
  fs.copyFileSync(path.join(__dirname, "test_hook.js"), path.join(folder, "test-hook.js"));
  const index = path.join(folder, "index.html");
  const html = fs.readFileSync(index, "utf8")
    .replace(/(content="default-src[^"]*">)/,
      (all) => policy(all) + '\n<script src="test-hook.js"></script>');
  assert.ok(html.includes("test-hook.js"));
  fs.writeFileSync(index, html);
  return folder;
}

// Changes the file `name` of a copy of the site.
function edit(folder, name, change) {
  const file = path.join(folder, name);
  const text = fs.readFileSync(file, "utf8");
  const changed = change(text);
  assert.notEqual(changed, text, name + " unchanged");
  fs.writeFileSync(file, changed);
}

function fileAddress(folder) {
  return url.pathToFileURL(path.join(folder, "index.html")).href;
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "upcheat_web_"));
  site = copySite("site");
  browser = await launch(ENGINE);
  server = http.createServer((request, response) => {
    served.push(request.url);
    const name = path.join(site, decodeURIComponent(new URL(request.url, "http://x").pathname));
    if (!name.startsWith(site) || !fs.existsSync(name) || fs.statSync(name).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(name)] || "application/octet-stream" });
    response.end(fs.readFileSync(name));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  address = "http://127.0.0.1:" + server.address().port + "/index.html";
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const ORIGINS = [["over http", () => address], ["from file://", () => fileAddress(site)]];

// A file of this run's, written from `bytes`.
function scratchFile(name, bytes) {
  const folder = fs.mkdtempSync(path.join(scratch, "in_"));
  const file = path.join(folder, name);
  if (bytes !== undefined) fs.writeFileSync(file, bytes);
  return file;
}

// A page at `where`, closed when test `t` ends, whatever happens.
async function open(t, where) {
  const page = await browser.open(where);
  t.after(() => page.close());
  return page;
}

// Every problem the page met, seen by the driver or by the hook.
async function problems(page) {
  return page.problems().concat(await page.evaluate(() => window.upcheatTest.problems));
}

// Waits until `count` entries have ended (converted or failed).
async function ended(page, count) {
  const deadline = Date.now() + 180000;
  for (;;) {
    const done = await page.evaluate(() => document.querySelectorAll(
      "#results .entry .download:not([hidden]), #results .entry.failed, #results .entry.cancelled").length);
    if (done >= count) return;
    if (Date.now() > deadline) throw new Error(done + " of " + count + " entries ended");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// What the page gave for each entry: the status line, the reports shown,
// the download's name and bytes (whole, or size and hash when large).
async function entries(page) {
  const shown = await page.evaluate(async (most) => {
    const all = [];
    for (const item of document.querySelectorAll("#results .entry")) {
      const link = item.querySelector(".download");
      const pre = item.querySelector(".reports pre");
      all.push({
        status: item.querySelector(".status").textContent,
        reports: pre ? pre.textContent : "",
        name: link.hidden ? null : link.download,
        bytes: link.hidden ? null : await window.upcheatTest.read(link.href, most),
      });
    }
    return all;
  }, WHOLE);
  for (const entry of shown) {
    if (entry.bytes && entry.bytes.base64 !== undefined) entry.bytes = Buffer.from(entry.bytes.base64, "base64");
  }
  return shown;
}

// FNV-1a, 32 bits, as test_hook.js computes it.
function hash(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
  return h >>> 0;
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

for (const [origin, where] of ORIGINS) {
  test(ENGINE + ", " + origin + ": every converting command-line case, chosen together, byte for byte", async (t) => {
    const cases = cliCases();
    assert.ok(cases.length >= 5);
    const page = await open(t, where());
    // Each under its own name, in a folder of its own (two may share a name).
    await page.setFiles("#files", cases.map((c) =>
      scratchFile(path.basename(c.input), fs.readFileSync(c.input))));
    await ended(page, cases.length);
    const got = await entries(page);
    for (const [index, c] of cases.entries()) {
      assert.deepEqual(got[index].bytes, fs.readFileSync(c.output), c.name);
      if (c.named) assert.equal(got[index].name, path.basename(c.output), c.name);
      assert.equal(got[index].reports, new TextDecoder().decode(c.stderr), c.name);
      const reports = c.stderr.toString("latin1").split("ERROR !").length - 1;
      assert.match(got[index].status, new RegExp(" lines? read, " + reports + " reports?\\.$"), c.name);
    }
    assert.deepEqual(await problems(page), []);
  });

  test(ENGINE + ", " + origin + ": files dropped anywhere on the page", async (t) => {
    const page = await open(t, where());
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
    const [dropped, empty] = await entries(page);
    assert.equal(dropped.name, "dropped.out");
    assert.deepEqual(dropped.bytes, CONVERTED);
    assert.equal(dropped.status, "3 lines read, 0 reports.");
    assert.equal(empty.name, "empty.out");
    assert.deepEqual(empty.bytes, Buffer.alloc(0));
    assert.ok(await page.evaluate(() => document.getElementById("drop-overlay").hidden));
    assert.deepEqual(await problems(page), []);
  });

  test(ENGINE + ", " + origin + ": a line too long for the memory available, and the next file still converts", async (t) => {
    const long = scratchFile("long.dat", Buffer.alloc(24 << 20, "x"));
    const next = scratchFile("next.dat", CHEATS);
    const page = await open(t, where());
    await page.evaluate(() => { document.documentElement.dataset.memoryLimit = String(8 << 20); });
    await page.setFiles("#files", [long]);
    await page.setFiles("#files", [next]);
    await ended(page, 2);
    const [failed, converted] = await entries(page);
    assert.equal(failed.status,
      "Unable to read 'long.dat' : a line is too long for the memory available !");
    assert.equal(failed.bytes, null);
    assert.deepEqual(converted.bytes, CONVERTED);
    assert.deepEqual(await problems(page), []);
  });
}

test(ENGINE + ": a large file from file://: progress shown, the page answering throughout", async (t) => {
  const megabytes = Number(process.env.UPCHEAT_LARGE_MB) || 64;
  const repeats = Math.ceil(megabytes * 1048576 / CHEATS.length / 16384) * 16384;
  const file = scratchFile("large.dat");
  const block = Buffer.concat(Array(16384).fill(CHEATS));
  const handle = fs.openSync(file, "w");
  for (let written = 0; written < repeats; written += 16384) fs.writeSync(handle, block);
  fs.closeSync(handle);
  const page = await open(t, fileAddress(site));
  await page.evaluate(() => {
    window.longestPause = 0;
    window.progressShown = false;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.longestPause = Math.max(window.longestPause, now - last);
      last = now;
      if (document.querySelector("#results progress:not([hidden])")) window.progressShown = true;
    }, 10);
  });
  await page.setFiles("#files", [file]);
  await ended(page, 1);
  const seen = await page.evaluate(() => ({ pause: window.longestPause, progress: window.progressShown }));
  assert.ok(seen.progress, "no progress shown");
  assert.ok(seen.pause < 250, "the page stood still for " + seen.pause + " ms");
  const [got] = await entries(page);
  const wanted = Buffer.concat(Array(repeats).fill(CONVERTED));
  assert.equal(got.bytes.size, wanted.length);
  assert.equal(got.bytes.hash, hash(wanted));
  assert.deepEqual(await problems(page), []);
});

test(ENGINE + ": no request leaves the page", async (t) => {
  const before = served.length;
  const page = await open(t, address);
  const allowed = new Set(["/index.html", "/style.css", "/icon.svg", "/upcheat-module.js", "/fflate.js", "/collection.js",
    "/engine.js", "/worker.js", "/app.js", "/test-hook.js"]);
  const probe = address.replace("127.0.0.1", "localhost").replace("index.html", "probe");
  const tried = await page.evaluate(async (probeAddress) => {
    const image = new Image();
    image.src = probeAddress + "-image";
    try {
      await fetch(probeAddress + "-fetch");
      return "sent";
    } catch (error) {
      return "refused";
    }
  }, probe);
  assert.equal(tried, "refused");
  await page.setFiles("#files", [scratchFile("a.dat", CHEATS)]);
  await ended(page, 1);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual(served.slice(before).filter((p) => !allowed.has(p)), []);
  await page.close(); // one page at a time (WebKit's driver has one session)
  // From file:// nothing but the site's own files is fetched either.
  const local = await open(t, fileAddress(site));
  await local.setFiles("#files", [scratchFile("b.dat", CHEATS)]);
  await ended(local, 1);
  const fetched = await local.evaluate(() =>
    performance.getEntriesByType("resource").map((e) => e.name));
  const home = url.pathToFileURL(site).href + "/";
  assert.deepEqual(fetched.filter((r) => !r.startsWith(home) && !r.startsWith("blob:")), []);
  assert.deepEqual(await problems(local), []);
});

// A page that cannot convert says so at once, and every entry ends with
// the reason: a module that does not compile (as in a browser without
// WebAssembly, or one that refuses to compile it), a policy that allows
// no worker, and one that allows no WebAssembly.
for (const [name, change, reason] of [
  ["a browser without WebAssembly", { worker: (w) => w.replace("function upcheatWorker(engine) {",
    "function upcheatWorker(engine) {\n  self.WebAssembly = undefined;") }, /no WebAssembly/],
  ["a module that does not compile", { module: true }, /WebAssembly|wasm|compil|magic/i],
  ["no worker allowed", { policy: (p) => p.replace(" worker-src blob:;", "") },
    /converter|worker|secur|denied|refused|blocked|violat/i],
  ["no WebAssembly allowed", { policy: (p) => p.replace(" 'wasm-unsafe-eval'", "") },
    /WebAssembly|wasm|eval|compil/i],
]) {
  test(ENGINE + ": " + name + ": the page says so at once, and every entry ends", async (t) => {
    const folder = copySite(name.replace(/ /g, "_"), change.policy);
    if (change.module) edit(folder, "upcheat-module.js", (m) => m.replace(/"0061736d/g, '"0062736d'));
    if (change.worker) edit(folder, "worker.js", change.worker);
    const page = await open(t, fileAddress(folder));
    await page.setFiles("#files", [scratchFile("a.dat", CHEATS), scratchFile("b.dat", CHEATS)]);
    await ended(page, 2);
    const alert = await page.evaluate(() => {
      const shown = document.getElementById("unusable");
      return shown.hidden ? null : shown.textContent;
    });
    const got = await entries(page);
    assert.match(alert || "", /^This browser cannot convert files here: /);
    assert.match(alert, reason);
    for (const [index, file] of ["a.dat", "b.dat"].entries()) {
      assert.ok(got[index].status.startsWith("Unable to convert '" + file + "' : "), got[index].status);
      assert.equal(got[index].bytes, null);
    }
  });
}

test(ENGINE + ": a worker that fails while it converts: each file ends with the reason", async (t) => {
  const folder = copySite("failing_worker");
  edit(folder, "worker.js", (w) => w.replace("self.onmessage = (event) => {",
    'self.onmessage = (event) => {\n    if (event.data.type === "piece") throw new Error("broken on purpose");'));
  const page = await open(t, fileAddress(folder));
  await page.setFiles("#files", [scratchFile("a.dat", CHEATS), scratchFile("b.dat", CHEATS)]);
  await ended(page, 2);
  const got = await entries(page);
  for (const [index, file] of ["a.dat", "b.dat"].entries()) {
    assert.match(got[index].status, new RegExp("^Unable to convert '" + file + "' : .*broken on purpose"));
    assert.equal(got[index].bytes, null);
  }
  assert.ok(await page.evaluate(() => document.getElementById("unusable").hidden));
});

// A collection: cheat files of the command-line cases in nested folders,
// two of the same name, an empty folder, a file that holds no cheats, and
// two files whose outputs would have the same name. Each path with the
// bytes the program writes for it.
function collectionFiles() {
  const example = path.join(ROOT, "tests", "cli", "convert_example");
  const hostile = path.join(ROOT, "tests", "cli", "hostile_bytes");
  const read = (folder, name) => fs.readFileSync(path.join(folder, name));
  return [
    ["a/cheat.dat", read(example, "in/cheat.dat"), "a/cheat.out", read(example, "out/cheat.out")],
    ["b/cheat.dat", read(hostile, "in/h.dat"), "b/cheat.out", read(hostile, "out/h.out")],
    ["b/c/deep.dat", CHEATS, "b/c/deep.out", CONVERTED],
    ["notes.dat", CHEATS, "notes.out", CONVERTED],
    ["notes.txt", Buffer.from("no cheats here\n"), "notes (2).out", Buffer.from("no cheats here\r\n")],
  ];
}

// Makes the zip of every converted file and gives its members.
async function downloadAll(page) {
  await page.evaluate(() => document.getElementById("zip-all").click());
  const deadline = Date.now() + 60000;
  while (await page.evaluate(() => document.getElementById("zip-link").hidden)) {
    if (Date.now() > deadline) throw new Error("no zip made");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const got = await page.evaluate(async (most) => {
    const link = document.getElementById("zip-link");
    return { name: link.download, note: document.getElementById("zip-note").textContent,
      bytes: await window.upcheatTest.read(link.href, most) };
  }, 64 << 20);
  const members = fflate.unzipSync(new Uint8Array(Buffer.from(got.bytes.base64, "base64")));
  return { name: got.name, note: got.note, members };
}

function checkZip(zip, files, top) {
  assert.equal(zip.name, "converted.zip");
  const wanted = Object.fromEntries(files.map(([, , name, bytes]) => [top + name, bytes]));
  assert.deepEqual(Object.keys(zip.members).sort(), Object.keys(wanted).sort());
  for (const [name, bytes] of Object.entries(wanted))
    assert.deepEqual(Buffer.from(zip.members[name]), bytes, name);
  assert.match(zip.note, new RegExp("'" + top + "notes\\.out' is there as '" + top + "notes \\(2\\)\\.out'"));
}

test(ENGINE + ": a zip of cheat files: every member converted under its folder, and one zip of all", async (t) => {
  const files = collectionFiles();
  const members = { "games/empty/": new Uint8Array(0) };
  for (const [name, bytes] of files) members["games/" + name] = new Uint8Array(bytes);
  const zip = scratchFile("col.zip", Buffer.from(fflate.zipSync(members, { level: 6 })));
  const page = await open(t, fileAddress(site));
  await page.setFiles("#files", [zip]);
  await ended(page, files.length);
  // Two files of the same name told apart by their folders and sizes.
  const shown = await page.evaluate(() => Array.from(document.querySelectorAll("#results .entry"),
    (e) => e.querySelector(".name").textContent + " | " + e.querySelector(".meta").textContent));
  assert.ok(shown.includes("cheat.dat | col/games/a · 593 bytes"), JSON.stringify(shown));
  assert.ok(shown.includes("cheat.dat | col/games/b · 7.6 KiB"), JSON.stringify(shown));
  checkZip(await downloadAll(page), files, "col/games/");
  assert.deepEqual(await problems(page), []);
});

if (ENGINE === "chromium") {
  test("chromium: a folder chosen: every file in it converted, and one zip of all", async (t) => {
    const files = collectionFiles();
    const tree = path.join(fs.mkdtempSync(path.join(scratch, "tree_")), "tree");
    fs.mkdirSync(path.join(tree, "empty"), { recursive: true });
    for (const [name, bytes] of files) {
      fs.mkdirSync(path.dirname(path.join(tree, name)), { recursive: true });
      fs.writeFileSync(path.join(tree, name), bytes);
    }
    const page = await open(t, fileAddress(site));
    await page.native.setInputFiles("#folder", tree);
    await ended(page, files.length);
    checkZip(await downloadAll(page), files, "tree/");
    assert.deepEqual(await problems(page), []);
  });
}

// The report that the program writes for a line with no colon.
function report(line) {
  return "ERROR ! Following line has fewer than 6 fields and is copied unchanged :\r\n" +
    line + "\r\n\r\n\r\n";
}

// The longest pause of the page's timers while the reports of entry
// `index` are opened.
async function pauseOpeningReports(page, index) {
  return page.evaluate(async (at) => {
    let longest = 0;
    let last = performance.now();
    const timer = setInterval(() => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }, 10);
    document.querySelectorAll("#results .reports")[at].open = true;
    await new Promise((resolve) => setTimeout(resolve, 600));
    clearInterval(timer);
    return longest;
  }, index);
}

test(ENGINE + ": long reports are shown cut short, without a pause, and download whole", async (t) => {
  const long = "x".repeat(20 << 20);
  const many = Array.from({ length: 20 }, (_, i) => String.fromCharCode(97 + i).repeat(5 << 20));
  const files = [scratchFile("one.dat", long + "\r\n"), scratchFile("twenty.dat", many.join("\r\n") + "\r\n")];
  const page = await open(t, fileAddress(site));
  await page.setFiles("#files", files);
  await ended(page, 2);
  for (const [index, lines] of [[0, [long]], [1, many]]) {
    const pause = await pauseOpeningReports(page, index);
    t.diagnostic("longest pause opening the reports of entry " + index + ": " + pause.toFixed(0) + " ms");
    assert.ok(pause < 200, "the page stood still for " + pause + " ms");
    const shown = await page.evaluate((at) => {
      const item = document.querySelectorAll("#results .entry")[at];
      const all = Array.from(item.querySelectorAll(".reports a")).find((a) => a.download.endsWith(".reports.txt"));
      return { text: item.querySelector(".reports pre").textContent, all: all ? all.href : null };
    }, index);
    assert.ok(shown.text.length < 300000, "shown: " + shown.text.length);
    assert.match(shown.text, / more bytes\n/);
    const wanted = Buffer.from(lines.map(report).join(""));
    const got = await page.evaluate((address) => window.upcheatTest.read(address, 0), shown.all);
    assert.deepEqual(got, { size: wanted.length, hash: hash(wanted) });
  }
  assert.deepEqual(await problems(page), []);
});

test(ENGINE + ": an output that the browser could not keep says so; removed entries revoke their URLs", async (t) => {
  const page = await open(t, fileAddress(site));
  await page.evaluate(() => { window.upcheatTest.failReads = true; });
  await page.setFiles("#files", [scratchFile("lost.dat", CHEATS)]);
  await ended(page, 1);
  const [lost] = await entries(page);
  assert.match(lost.status, /^The browser could not keep the output of 'lost\.dat' \(/);
  assert.equal(lost.bytes, null);
  await page.evaluate(() => { window.upcheatTest.failReads = false; });
  await page.setFiles("#files", [scratchFile("kept.dat", CHEATS + "a:b\r\n".repeat(600))]);
  await ended(page, 2);
  assert.ok((await page.evaluate(() => window.upcheatTest.liveUrls())).length >= 2);
  await page.evaluate(() => document.querySelectorAll("#results .entry button")[1].click()); // the first one's Remove
  assert.equal(await page.evaluate(() => document.querySelectorAll("#results .entry").length), 1);
  await page.evaluate(() => document.getElementById("clear").click());
  assert.deepEqual(await page.evaluate(() => window.upcheatTest.liveUrls()), []);
  assert.ok(await page.evaluate(() => document.getElementById("results-section").hidden));
});

test(ENGINE + ": conversions cancelled, running or waiting; leaving asks while results wait", async (t) => {
  const large = scratchFile("large.dat", Buffer.concat(Array(400000).fill(CHEATS)));
  const page = await open(t, fileAddress(site));
  const leavingAsks = () => page.evaluate(() => {
    const event = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(await leavingAsks(), false);
  await page.setFiles("#files", [large, scratchFile("next.dat", CHEATS)]);
  await page.evaluate(() => new Promise((resolve) => {
    const wait = () => document.querySelector("#results .status").textContent.startsWith("Converting")
      ? resolve() : setTimeout(wait, 5);
    wait();
  }));
  assert.equal(await leavingAsks(), true);
  await page.evaluate(() => document.querySelector("#results .entry button").click()); // Cancel
  await ended(page, 2);
  const [cancelled, next] = await entries(page);
  assert.equal(cancelled.status, "Cancelled");
  assert.deepEqual(next.bytes, CONVERTED);
  assert.equal(await leavingAsks(), true); // next.out is not downloaded yet
  await page.evaluate(() => {
    const link = document.querySelectorAll("#results .download")[1];
    link.addEventListener("click", (event) => event.preventDefault(), { once: true });
    link.click();
  });
  assert.equal(await leavingAsks(), false);
  // The files still waiting, all at once.
  await page.setFiles("#files", [large, scratchFile("w1.dat", CHEATS), scratchFile("w2.dat", CHEATS)]);
  await page.evaluate(() => document.getElementById("cancel-waiting").click());
  await ended(page, 5);
  const got = await entries(page);
  assert.deepEqual(got.slice(3).map((e) => e.status), ["Cancelled", "Cancelled"]);
  assert.equal(got[2].bytes.size, CONVERTED.length * 400000);
  assert.deepEqual(await problems(page), []);
});

test(ENGINE + ": the program's rules: no output of the input's own name; unreadable files say why; long names flagged", async (t) => {
  const removed = scratchFile("gone.dat", CHEATS);
  const long = "n".repeat(246) + ".dat";
  const page = await open(t, fileAddress(site));
  await page.setFiles("#files", [scratchFile("large.dat", Buffer.concat(Array(200000).fill(CHEATS))),
    scratchFile("a.out", CHEATS), scratchFile("B.OUT", CHEATS), removed, scratchFile(long, CHEATS)]);
  fs.rmSync(removed);
  await ended(page, 5);
  const got = await entries(page);
  assert.equal(got[1].status, "Input and Output files must have a different name !");
  assert.equal(got[2].status, "Input and Output files must have a different name !");
  assert.match(got[3].status, /^Unable to read 'gone\.dat' : .+ !$/);
  assert.equal(got[3].bytes, null);
  assert.deepEqual(got[4].bytes, CONVERTED);
  const warning = await page.evaluate(() => document.querySelectorAll("#results .warning")[4].textContent);
  assert.match(warning, /^This name is longer than browsers save \(250 bytes\)/);
});

// The memory that this test's browser holds: the resident size of every
// process that descends from this one (Linux).
function browserMemory() {
  const parents = new Map();
  for (const name of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync("/proc/" + name + "/stat", "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(name), { parent: Number(fields[1]), pages: Number(fields[21]) });
    } catch (error) {
      // gone meanwhile
    }
  }
  let pages = 0;
  for (const info of parents.values()) {
    for (let at = info.parent; at > 1; at = parents.has(at) ? parents.get(at).parent : 0) {
      if (at === process.pid) {
        pages += info.pages;
        break;
      }
    }
  }
  return pages * 4096;
}

// Chromium collects the garbage of a page only when its own heap asks for
// it, and Blobs weigh nothing there: this test has it collect after each
// clear (UPCHEAT_EXPOSE_GC), so that what it measures is what the page
// still holds.
test(ENGINE + ": the same 50 MB file converted 20 times, cleared between: the browser's memory stays flat",
  { skip: (ENGINE !== "chromium" || !fs.existsSync("/proc/self/stat")) && "Chromium on Linux only" },
  async (t) => {
    const file = scratchFile("fifty.dat", Buffer.concat(Array(Math.ceil(50e6 / CHEATS.length)).fill(CHEATS)));
    const page = await open(t, fileAddress(site));
    const sizes = [];
    for (let round = 0; round < 20; ++round) {
      await page.setFiles("#files", [file]);
      await ended(page, 1);
      await page.evaluate(() => {
        document.getElementById("clear").click();
        window.gc();
      });
      sizes.push(browserMemory());
    }
    // A leak raises every round; the worker's garbage, which only its own
    // collector frees, now and then raises one: the least of three rounds.
    const grown = Math.min(...sizes.slice(17)) - Math.min(...sizes.slice(2, 5));
    t.diagnostic("memory after rounds 5, 10, 20: " +
      [4, 9, 19].map((i) => (sizes[i] / 1048576).toFixed(0) + " MiB").join(", "));
    assert.ok(grown < 50 * 1048576, "grew by " + (grown / 1048576).toFixed(0) + " MiB from rounds 3-5 to 18-20");
  });

if (ENGINE === "chromium") {
  // axe-core's checks on the page before and after converting (the
  // reports open), at 360 and 1280 px, light and dark: no violation.
  test("chromium: axe-core finds no violation, before and after converting, narrow and wide, light and dark", async (t) => {
    const axe = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
    const page = await open(t, address);
    const native = page.native;
    const check = async (state) => {
      for (const width of [360, 1280]) {
        for (const colorScheme of ["light", "dark"]) {
          await native.setViewportSize({ width, height: 800 });
          await native.emulateMedia({ colorScheme });
          await native.evaluate(axe);
          const violations = await native.evaluate(async () =>
            (await window.axe.run(document)).violations.map((v) => v.id + ": " +
              v.nodes.map((n) => n.target.join(" ")).join(", ")));
          assert.deepEqual(violations, [], state + ", " + width + " px, " + colorScheme);
        }
      }
    };
    await check("before converting");
    await page.setFiles("#files", [scratchFile("k.dat", Buffer.concat([CHEATS,
      Buffer.from("game:0:1:2:12:Bad\r\n"), Buffer.from("no colon\r\n".repeat(600))]))]);
    await ended(page, 1);
    await native.evaluate(() => { document.querySelector("#results .reports").open = true; });
    await check("after converting");
  });

  test("chromium: buttons keep a border in forced colours; a focus ring from the keyboard only", async (t) => {
    const page = await open(t, address);
    const native = page.native;
    await page.setFiles("#files", [scratchFile("f.dat", CHEATS)]);
    await ended(page, 1);
    const borders = () => native.evaluate(() => Array.from(
      document.querySelectorAll(".button, button.small:not([hidden])"),
      (b) => getComputedStyle(b).borderTopStyle !== "none" && parseFloat(getComputedStyle(b).borderTopWidth) > 0));
    await native.emulateMedia({ forcedColors: "active" });
    assert.ok((await borders()).every(Boolean), "a button without a border in forced colours");
    await native.emulateMedia({ forcedColors: "none" });
    const ring = () => native.evaluate(() =>
      [document.activeElement.className, getComputedStyle(document.activeElement).outlineStyle]);
    await Promise.all([native.waitForEvent("download"), native.locator("#results .download").click()]);
    assert.deepEqual(await ring(), ["download", "none"], "a focus ring after a click");
    await native.keyboard.press("Shift+Tab");
    await native.keyboard.press("Tab");
    assert.equal((await ring())[0], "download");
    assert.notEqual((await ring())[1], "none", "no focus ring from the keyboard");
  });

  test("chromium: by keyboard alone, every control labelled, a real download", async (t) => {
    const page = await open(t, address);
    const native = page.native;
    await native.keyboard.press("Tab");
    assert.equal(await native.evaluate(() => document.activeElement.id), "files");
    assert.equal(await native.locator("label[for=files]").textContent(), "Choose cheat files…");
    await page.setFiles("#files", [scratchFile("k.dat",
      Buffer.concat([CHEATS, Buffer.from("game:0:1:2:12:Bad\r\n")]))]);
    await ended(page, 1);
    const labels = await native.evaluate(() => Array.from(
      document.querySelectorAll("progress, pre, a:not([hidden]), summary, input"),
      (e) => e.getAttribute("aria-label") || e.labels?.[0]?.textContent || e.textContent));
    assert.ok(labels.every((label) => label && label.trim()), JSON.stringify(labels));
    // Tab goes through every control in the page's order, each labelled.
    const order = [];
    for (let i = 0; i < 6; ++i) {
      await native.keyboard.press("Tab");
      order.push(await native.evaluate(() => {
        const e = document.activeElement;
        return e.getAttribute("aria-label") || e.labels?.[0]?.textContent || e.textContent;
      }));
      if (order[order.length - 1] === "Download k.out") break;
    }
    assert.deepEqual(order, ["Choose a folder…", "Make one zip of all", "Clear the list", "Download k.out"]);
    const [download] = await Promise.all([native.waitForEvent("download"), native.keyboard.press("Enter")]);
    assert.equal(download.suggestedFilename(), "k.out");
    const saved = fs.readFileSync(await download.path());
    assert.deepEqual(saved, Buffer.concat([CONVERTED, Buffer.from(":game:60000000:1:02:FFFFFFFF:Bad\r\n")]));
    await native.keyboard.press("Tab");
    await native.keyboard.press("Enter"); // opens the reports
    assert.ok(await native.locator(".reports").evaluate((d) => d.open));
    await native.keyboard.press("Tab");
    assert.deepEqual(await native.evaluate(() => [document.activeElement.getAttribute("role"),
      document.activeElement.getAttribute("aria-label")]), ["region", "Line reports for k.dat"]);
    await native.keyboard.press("Tab");
    assert.equal(await native.evaluate(() => document.activeElement.getAttribute("aria-label")),
      "Remove k.dat");
    assert.deepEqual(await problems(page), []);
  });
}
