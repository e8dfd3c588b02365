// node convert_files.cjs UPCHEAT.WASM FOLDER: converts every *.dat in
// FOLDER with the web page's engine and module, as the page's worker does,
// into NAME.out (the output) and NAME.err (the reports, one after the
// other, as the program writes them on standard error). A test helper.
"use strict";

const fs = require("fs");
const path = require("path");
const upcheatEngine = require("../../web/engine.js");

const [moduleFile, folder] = process.argv.slice(2);
const { Converter } = upcheatEngine();
const wasm = new WebAssembly.Module(fs.readFileSync(moduleFile));
let converter = new Converter(wasm);
for (const name of fs.readdirSync(folder).filter((n) => n.endsWith(".dat")).sort()) {
  const fd = fs.openSync(path.join(folder, name));
  const output = [];
  const reports = [];
  const ended = converter.convert({
    read: (bytes) => fs.readSync(fd, bytes),
    output: (bytes) => output.push(bytes) > 0,
    report: (bytes) => reports.push(bytes) > 0,
  });
  fs.closeSync(fd);
  if (ended.result === "too long") converter = new Converter(wasm);
  const stem = path.join(folder, name.slice(0, -4));
  fs.writeFileSync(stem + ".out", Buffer.concat(output));
  fs.writeFileSync(stem + ".err", Buffer.concat(reports));
  fs.writeFileSync(stem + ".result", ended.result);
}
