// node web_module.cjs UPCHEAT.WASM IN OUT: converts IN into OUT with the
// web page's engine and module, as the page's worker does, and prints the
// seconds the conversion took (the module compiled beforehand). For the
// benchmark.
"use strict";

const fs = require("fs");
const upcheatEngine = require("../web/engine.js");

const [moduleFile, source, target] = process.argv.slice(2);
const { Converter } = upcheatEngine();
const converter = new Converter(new WebAssembly.Module(fs.readFileSync(moduleFile)));
const input = fs.openSync(source, "r");
const output = fs.openSync(target, "w");
const started = process.hrtime.bigint();
const ended = converter.convert({
  read: (bytes) => fs.readSync(input, bytes),
  output: (bytes) => fs.writeSync(output, bytes) === bytes.length,
  report: () => true,
});
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
fs.closeSync(input);
fs.closeSync(output);
if (ended.result !== "done") throw new Error("conversion " + ended.result);
console.log(seconds.toFixed(3));
