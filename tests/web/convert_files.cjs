// node convert_files.cjs UPCHEAT.WASM FOLDER: converts every *.dat in
// FOLDER with the web page's engine and module, as the page's worker does,
// into NAME.out (the output) and NAME.err (the reports, one after the
// other, as the program writes them on standard error). Each file is
// handed in pieces of its own size, from one byte up, so that every place
// where a conversion waits for its next piece is met. A test helper.
"use strict";

const fs = require("fs");
const path = require("path");
const upcheatEngine = require("../../web/engine.js");

const PIECE_SIZES = [1, 2, 3, 7, 63, 64, 65, 4093, 65536, 1 << 20];

const [moduleFile, folder] = process.argv.slice(2);
const { Converter } = upcheatEngine();
const wasm = new WebAssembly.Module(fs.readFileSync(moduleFile));
let converter = new Converter(wasm);
const names = fs.readdirSync(folder).filter((n) => n.endsWith(".dat")).sort();
for (const [number, name] of names.entries()) {
  const fd = fs.openSync(path.join(folder, name));
  const piece = new Uint8Array(PIECE_SIZES[number % PIECE_SIZES.length]);
  const output = [];
  const reports = [];
  const ended = converter.convertAll({
    output: (bytes) => output.push(Buffer.from(bytes)) > 0,
    report: (bytes) => reports.push(Buffer.from(bytes)) > 0,
  }, () => piece.subarray(0, fs.readSync(fd, piece)));
  fs.closeSync(fd);
  if (ended.result === "too long") converter = new Converter(wasm);
  const stem = path.join(folder, name.slice(0, -4));
  fs.writeFileSync(stem + ".out", Buffer.concat(output));
  fs.writeFileSync(stem + ".err", Buffer.concat(reports));
  fs.writeFileSync(stem + ".result", ended.result);
}
