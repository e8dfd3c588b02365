// The converter's engine: one instance of the WebAssembly module, which
// converts a file handed in piece by piece and hands out the output and
// each line report as it goes. The page's worker and the tools in node
// both use it; its source is put into the worker as it stands, so it uses
// nothing from outside this function.
"use strict";

function upcheatEngine() {
  const PAGE = 65536;
  const FIRST_PAGES = 32; // the module's own start, 2 MiB
  const MOST_PAGES = 65536; // 4 GiB, as far as wasm32 reaches
  const NOT_YET = -2; // read_input: the next piece has not arrived
  const UNREADABLE = -1;
  const END = 0;

  class OutOfMemory extends Error {}

  // The codes of the module's resume(), each named by its number (Result
  // in module.cc gives the same numbers).
  const RESULTS = new Map([[0, "done"], [1, "unreadable"], [2, "unwritable"], [3, "waiting"]]);

  // One instance of the module, with a memory of its own that may grow to
  // `memoryLimit` bytes (undefined: as far as wasm32 reaches). Spent once
  // a conversion ran out of memory.
  class Converter {
    constructor(module, memoryLimit) {
      this.memoryLimit = memoryLimit;
      const pages = memoryLimit === undefined ? MOST_PAGES
        : Math.min(MOST_PAGES, Math.max(FIRST_PAGES, Math.floor(memoryLimit / PAGE)));
      this.memory = new WebAssembly.Memory({ initial: FIRST_PAGES, maximum: pages });
      this.sinks = null;
      this.piece = null; // the piece of the file being read, and where
      this.at = 0;
      this.ending = NOT_YET; // what read_input says once the piece is taken
      this.instance = new WebAssembly.Instance(module, {
        env: { memory: this.memory },
        upcheat: {
          read_input: (at, size) => this.take(at, size >>> 0),
          write_output: (at, size) => (this.sinks.output(this.bytes(at, size)) ? 1 : 0),
          write_report: (at, size) => (this.sinks.report(this.bytes(at, size)) ? 1 : 0),
          out_of_memory: () => {
            throw new OutOfMemory("a line is too long for the memory available");
          },
        },
      });
      this.exports = this.instance.exports;
      this.exports._initialize();
    }

    // Addresses past 2 GiB arrive negative: >>> 0 makes them whole.
    bytes(at, size) {
      return new Uint8Array(this.memory.buffer, at >>> 0, size >>> 0);
    }

    // The program's output name for a file named `name`, or null when the
    // name gives none.
    outputName(name) {
      const utf8 = new TextEncoder().encode(name);
      this.bytes(this.exports.text_buffer(utf8.length), utf8.length).set(utf8);
      const size = this.exports.output_name();
      if (size < 0) return null;
      return new TextDecoder().decode(this.bytes(this.exports.text_data(), size));
    }

    // Begins the conversion of a file. sinks.output(bytes) and
    // sinks.report(bytes) take the output and each whole report and return
    // true; the bytes are the module's own, valid until it runs again.
    start(sinks) {
      this.sinks = sinks;
      this.piece = null;
      this.ending = NOT_YET;
      this.exports.start();
    }

    // Hands in the next piece of the file (a Uint8Array), the file's end,
    // or word that it cannot be read, and converts what it can. Each
    // returns null while the conversion waits for the next piece, and
    // { result, lines } once it has ended: result is "done",
    // "unreadable", "unwritable" or "too long" (memory ran out).
    push(piece) {
      this.piece = piece;
      this.at = 0;
      return this.resume();
    }
    finish() {
      this.ending = END;
      return this.resume();
    }
    fail() {
      this.ending = UNREADABLE;
      return this.resume();
    }

    // The same for a file that readPiece() gives at once, piece by piece:
    // a Uint8Array, empty at the file's end, null when it cannot be read
    // (each piece is taken whole before the next is asked for). For tools.
    convertAll(sinks, readPiece) {
      this.start(sinks);
      for (;;) {
        const piece = readPiece();
        let ended;
        if (piece === null) ended = this.fail();
        else if (piece.length === 0) ended = this.finish();
        else ended = this.push(piece);
        if (ended !== null) return ended;
      }
    }

    take(at, size) {
      const piece = this.piece;
      if (piece === null || this.at === piece.length) return this.ending;
      const count = Math.min(size, piece.length - this.at);
      this.bytes(at, count).set(piece.subarray(this.at, this.at + count));
      this.at += count;
      return count;
    }

    resume() {
      let code;
      try {
        code = this.exports.resume();
      } catch (error) {
        if (error instanceof OutOfMemory) return { result: "too long", lines: 0 };
        throw error;
      }
      const result = RESULTS.get(code);
      if (result === undefined) throw new Error("the module gave an unknown result " + code);
      if (result === "waiting") return null;
      this.piece = null;
      this.sinks = null; // what they hold is the caller's from here on
      return { result, lines: this.exports.lines_read() };
    }
  }

  return { Converter };
}

if (typeof module !== "undefined") module.exports = upcheatEngine;
