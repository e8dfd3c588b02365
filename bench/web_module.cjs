// node web_module.cjs UPCHEAT.WASM IN OUT: converts IN into OUT with the
// web page's engine and module, handed in pieces of 16 MiB as the page
// hands them, and prints the seconds the conversion took (the module
// compiled beforehand). For the benchmark.
"use strict";

const fs = require("fs");
const upcheatEngine = require("../web/engine.js");

const [moduleFile, source, target] = process.argv.slice(2);
const { Converter } = upcheatEngine();
const converter = new Converter(new WebAssembly.Module(fs.readFileSync(moduleFile)));
const input = fs.openSync(source, "r");
const output = fs.openSync(target, "w");
const piece = new Uint8Array(16 << 20);
const started = process.hrtime.bigint();
const ended = converter.convertAll({
  output: (bytes) => fs.writeSync(output, bytes) === bytes.length,
  report: () => true,
}, () => piece.subarray(0, fs.readSync(input, piece)));
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
fs.closeSync(input);
fs.closeSync(output);
if (ended.result !== "done") throw new Error("conversion " + ended.result);
console.log(seconds.toFixed(3));
