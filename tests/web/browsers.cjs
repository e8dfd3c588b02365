// The three browser engines behind one small interface, for the page's
// tests and the benchmark: Chromium through playwright-core, Firefox over
// WebDriver BiDi through puppeteer-core, and WebKit (WebKitGTK's
// MiniBrowser) through WebKitWebDriver and selenium-webdriver. Each is
// Debian's own browser, found on PATH or named by UPCHEAT_CHROMIUM,
// UPCHEAT_FIREFOX or UPCHEAT_WEBKIT_DRIVER; WebKit needs a display (run it
// under xvfb-run).
//
//   const browser = await launch("firefox");
//   const page = await browser.open(address);
//   await page.evaluate((arg) => document.title, arg);  // JSON in and out
//   await page.setFiles("#files", [path, ...]);
//   page.problems();  // console errors the driver saw
//   await page.close(); await browser.close();
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");

const ENGINES = ["chromium", "firefox", "webkit"];

function findOnPath(names) {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

function find(variable, names) {
  const found = process.env[variable] || findOnPath(names);
  if (!found) throw new Error("no " + names[0] + " on PATH; set " + variable);
  return found;
}

// WebKitGTK's MiniBrowser, where Debian puts it beside the library.
function findMiniBrowser() {
  if (process.env.UPCHEAT_MINIBROWSER) return process.env.UPCHEAT_MINIBROWSER;
  for (const lib of ["/usr/lib", "/usr/libexec"]) {
    if (!fs.existsSync(lib)) continue;
    for (const folder of [lib, ...fs.readdirSync(lib).map((n) => path.join(lib, n))]) {
      for (const version of ["webkit2gtk-4.1", "webkit2gtk-4.0", "webkitgtk-6.0"]) {
        const candidate = path.join(folder, version, "MiniBrowser");
        if (fs.existsSync(candidate)) return candidate;
      }
    }
  }
  throw new Error("no WebKitGTK MiniBrowser found; set UPCHEAT_MINIBROWSER");
}

// A function's source, called with one JSON argument, awaited.
function callSource(fn) {
  return "(" + fn.toString() + ")";
}

async function launchChromium() {
  const { chromium } = require("playwright-core");
  const browser = await chromium.launch({
    executablePath: find("UPCHEAT_CHROMIUM", ["chromium", "chromium-browser"]),
    args: ["--disable-dev-shm-usage", "--disable-background-networking",
      "--disable-component-update", "--no-first-run", "--js-flags=--expose-gc"],
  });
  return {
    engine: "chromium",
    async open(address) {
      const context = await browser.newContext({ acceptDownloads: true });
      const page = await context.newPage();
      const problems = [];
      page.on("console", (m) => {
        if (m.type() === "error" || m.type() === "warning") problems.push(m.type() + ": " + m.text());
      });
      page.on("pageerror", (error) => problems.push("error: " + error.message));
      await page.goto(address);
      return {
        native: page, // for what only this engine's driver does
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        setFiles: (selector, paths) => page.setInputFiles(selector, paths),
        problems: () => problems,
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}

async function launchFirefox() {
  const puppeteer = require("puppeteer-core");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "upcheat_firefox_"));
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: find("UPCHEAT_FIREFOX", ["firefox-esr", "firefox"]),
    headless: true,
    userDataDir: profile,
    extraPrefsFirefox: { "network.proxy.type": 0, "app.update.enabled": false },
  });
  return {
    engine: "firefox",
    async open(address) {
      const page = await browser.newPage();
      const problems = [];
      page.on("console", (m) => {
        if (m.type() === "error" || m.type() === "warn" || m.type() === "warning")
          problems.push(m.type() + ": " + m.text());
      });
      page.on("pageerror", (error) => problems.push("error: " + error.message));
      await page.goto(address);
      return {
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        async setFiles(selector, paths) {
          const handle = await page.$(selector);
          await handle.uploadFile(...paths);
        },
        problems: () => problems,
        close: () => page.close(),
      };
    },
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Gives what `promise` gives, or fails after `ms` milliseconds.
function within(ms, what, promise) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(what + " took more than " + ms / 1000 + " s")), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function launchWebKit() {
  const { Builder, By } = require("selenium-webdriver");
  const { DriverService } = require("selenium-webdriver/remote");
  const portprober = require("selenium-webdriver/net/portprober");
  const capabilities = {
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": { binary: findMiniBrowser(), args: ["--automation"] },
  };
  let service = null;
  let server = null;
  async function startService() {
    const port = await portprober.findFreePort();
    service = new DriverService(find("UPCHEAT_WEBKIT_DRIVER", ["WebKitWebDriver"]), {
      loopback: true, port, args: ["--port=" + port], stdio: "ignore",
    });
    server = await service.start();
  }
  // A session is one browser window. Now and then, on a loaded machine,
  // MiniBrowser never comes up and the driver waits for it for good: the
  // driver is then started anew and the window asked for once more.
  async function newSession() {
    for (let attempt = 1; ; ++attempt) {
      const driver = new Builder().withCapabilities(capabilities).usingServer(server).build();
      try {
        await within(30000, "a WebKit window", driver.getSession());
        return driver;
      } catch (error) {
        if (attempt === 2) throw error;
        await service.kill();
        await startService();
      }
    }
  }
  // Quitting waits no more than a little, whatever the browser does.
  const quit = (driver) => within(15000, "closing a WebKit window", driver.quit()).catch(() => {});
  await startService();
  const sessions = [];
  return {
    engine: "webkit",
    async open(address) {
      const driver = await newSession();
      sessions.push(driver);
      await driver.manage().setTimeouts({ script: 300000, pageLoad: 60000 });
      await driver.get(address);
      return {
        async evaluate(fn, arg) {
          const answer = await driver.executeAsyncScript(
            "const done = arguments[arguments.length - 1];" +
            "Promise.resolve().then(() => " + callSource(fn) + "(arguments[0]))" +
            ".then((value) => done({ value }), (error) => done({ error: String(error) }));", arg);
          if (answer.error !== undefined) throw new Error(answer.error);
          return answer.value;
        },
        async setFiles(selector, paths) {
          await driver.findElement(By.css(selector)).sendKeys(paths.join("\n"));
        },
        problems: () => [], // MiniBrowser gives its console to no driver
        async close() {
          sessions.splice(sessions.indexOf(driver), 1);
          await quit(driver);
        },
      };
    },
    async close() {
      for (const driver of sessions.splice(0)) await quit(driver);
      await service.kill();
    },
  };
}

const LAUNCHERS = { chromium: launchChromium, firefox: launchFirefox, webkit: launchWebKit };

// The engine's browser; a page may be closed more than once.
async function launch(engine) {
  if (!LAUNCHERS[engine]) throw new Error("no engine '" + engine + "'; one of " + ENGINES.join(", "));
  const browser = await LAUNCHERS[engine]();
  const open = browser.open;
  browser.open = async (address) => {
    const page = await open(address);
    const close = page.close;
    let closed = null;
    page.close = () => (closed = closed || close());
    return page;
  };
  return browser;
}

module.exports = { launch, ENGINES };
