// node web_engines.cjs SITE FILE RUNS ENGINE...: the web page opened from
// SITE's folder (file://, as a user opens the web zip) in each engine
// (chromium, firefox, webkit; see tests/web/browsers.cjs), FILE chosen in
// its file input RUNS times, each in a fresh page. Prints one line a run,
// "ENGINE SECONDS": the time from the choice (the input's change event) to
// the file's download link. For the benchmark; webkit needs a display.
"use strict";

const path = require("path");
const url = require("url");
const { launch } = require("../tests/web/browsers.cjs");

async function timeOnce(browser, address, file) {
  const page = await browser.open(address);
  try {
    await page.evaluate(() => {
      window.benchTimes = {};
      document.addEventListener("change", () => { window.benchTimes.chosen = performance.now(); },
        { capture: true });
      new MutationObserver(() => {
        const shown = document.querySelector("#results .download:not([hidden]), #results .failed");
        if (shown && window.benchTimes.ended === undefined) window.benchTimes.ended = performance.now();
      }).observe(document.getElementById("results"), { subtree: true, attributes: true, childList: true });
    });
    await page.setFiles("#files", [file]);
    for (;;) {
      const times = await page.evaluate(() => window.benchTimes);
      if (times.ended !== undefined) {
        const linked = await page.evaluate(() => document.querySelector("#results .download:not([hidden])") !== null);
        if (!linked) throw new Error("the conversion failed");
        return (times.ended - times.chosen) / 1000;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  } finally {
    await page.close();
  }
}

async function main() {
  const [site, file, runs, ...engines] = process.argv.slice(2);
  const address = url.pathToFileURL(path.join(path.resolve(site), "index.html")).href;
  for (const engine of engines) {
    const browser = await launch(engine);
    try {
      for (let run = 0; run < Number(runs); ++run) {
        console.log(engine + " " + (await timeOnce(browser, address, path.resolve(file))).toFixed(3));
      }
    } finally {
      await browser.close();
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
