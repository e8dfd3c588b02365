// The converter's engine: one instance of the WebAssembly module, which
// converts a file that it reads a block at a time and hands out the output
// and each line report as it goes. The page's worker and the tests in node
// both use it; its source is put into the worker as it stands, so it uses
// nothing from outside this function.
"use strict";

function upcheatEngine() {
  const PAGE = 65536;
  const FIRST_PAGES = 32; // the module's own start, 2 MiB
  const MOST_PAGES = 65536; // 4 GiB, as far as wasm32 reaches

  class OutOfMemory extends Error {}

  const RESULTS = ["done", "unreadable", "unwritable"];

  // One instance of the module, with a memory of its own that may grow to
  // `memoryLimit` bytes. Spent once a conversion ran out of memory.
  class Converter {
    constructor(module, memoryLimit = MOST_PAGES * PAGE) {
      const pages = Math.min(MOST_PAGES, Math.max(FIRST_PAGES, Math.floor(memoryLimit / PAGE)));
      this.memory = new WebAssembly.Memory({ initial: FIRST_PAGES, maximum: pages });
      this.io = null;
      this.instance = new WebAssembly.Instance(module, {
        env: { memory: this.memory },
        upcheat: {
          read_input: (at, size) => this.io.read(this.bytes(at, size)),
          write_output: (at, size) => (this.io.output(this.bytes(at, size).slice()) ? 1 : 0),
          write_report: (at, size) => (this.io.report(this.bytes(at, size).slice()) ? 1 : 0),
          out_of_memory: () => {
            throw new OutOfMemory("a line is too long for the memory available");
          },
        },
      });
      this.instance.exports._initialize();
    }

    // Addresses past 2 GiB arrive negative: >>> 0 makes them whole.
    bytes(at, size) {
      return new Uint8Array(this.memory.buffer, at >>> 0, size >>> 0);
    }

    // The program's output name for a file named `name`, or null when the
    // name gives none.
    outputName(name) {
      const exports = this.instance.exports;
      const utf8 = new TextEncoder().encode(name);
      this.bytes(exports.text_buffer(utf8.length), utf8.length).set(utf8);
      const size = exports.output_name();
      if (size < 0) return null;
      return new TextDecoder().decode(this.bytes(exports.text_data(), size));
    }

    // Converts what `io` gives: io.read(bytes) fills the next bytes of the
    // file and returns their count (0 at its end, -1 when it cannot be
    // read); io.output(bytes) and io.report(bytes) take the output and each
    // whole report and return true. Returns { result, lines }: result is
    // "done", "unreadable", "unwritable" or "too long" (memory ran out).
    convert(io) {
      this.io = io;
      try {
        const code = this.instance.exports.convert();
        return { result: RESULTS[code], lines: this.instance.exports.lines_read() };
      } catch (error) {
        if (error instanceof OutOfMemory) return { result: "too long", lines: 0 };
        throw error;
      } finally {
        this.io = null;
      }
    }
  }

  return { Converter };
}

if (typeof module !== "undefined") module.exports = upcheatEngine;
