// The page's worker: converts the files that the page sends, one after
// the other, so that the page itself never waits. The page starts it from
// this function's source (a page opened from file:// may not start a
// worker from a file), with the engine of engine.js.
"use strict";

function upcheatWorker(engine) {
  const BLOCK_PIECES = 32 * 1024 * 1024; // bytes gathered before they become a Blob
  const SHOWN_REPORTS = 500; // reports sent whole for the page to show
  const FIRST_PROGRESS_MS = 200; // a quicker file shows no progress at all
  const PROGRESS_MS = 100;

  let module = null;
  let converter = null;

  // Bytes that arrive in small pieces, kept as Blobs of a good size.
  class Gathered {
    constructor() {
      this.blobs = [];
      this.pieces = [];
      this.size = 0;
    }
    add(bytes) {
      this.pieces.push(bytes);
      this.size += bytes.length;
      if (this.size >= BLOCK_PIECES) this.seal();
    }
    seal() {
      this.blobs.push(new Blob(this.pieces));
      this.pieces = [];
      this.size = 0;
    }
    blob() {
      this.seal();
      return new Blob(this.blobs, { type: "application/octet-stream" });
    }
  }

  function convertFile(id, file, memoryLimit) {
    if (converter === null) converter = new engine.Converter(module, memoryLimit);
    const outputName = converter.outputName(file.name);
    self.postMessage({ type: "named", id, outputName });
    if (outputName === null) return;
    const reader = new FileReaderSync();
    const output = new Gathered();
    const reports = new Gathered();
    const shown = [];
    let reportCount = 0;
    let offset = 0;
    const started = Date.now();
    let lastProgress = started + FIRST_PROGRESS_MS - PROGRESS_MS;
    const io = {
      read(target) {
        let bytes;
        try {
          bytes = new Uint8Array(
            reader.readAsArrayBuffer(file.slice(offset, offset + target.length)));
        } catch (error) {
          return -1;
        }
        target.set(bytes);
        offset += bytes.length;
        const now = Date.now();
        if (now - lastProgress >= PROGRESS_MS) {
          lastProgress = now;
          self.postMessage({ type: "progress", id, done: offset, total: file.size });
        }
        return bytes.length;
      },
      output(bytes) {
        output.add(bytes);
        return true;
      },
      report(bytes) {
        reports.add(bytes);
        if (reportCount++ < SHOWN_REPORTS) shown.push(bytes);
        return true;
      },
    };
    let ended;
    try {
      ended = converter.convert(io);
    } catch (error) {
      ended = { result: "failed", lines: 0, why: String(error) };
    }
    if (ended.result === "too long" || ended.result === "failed") converter = null;
    self.postMessage({
      type: "done",
      id,
      result: ended.result,
      why: ended.why,
      lines: ended.lines,
      reportCount,
      shownReports: shown,
      output: ended.result === "done" ? output.blob() : null,
      reports: reportCount > 0 ? reports.blob() : null,
    });
  }

  self.onmessage = (event) => {
    const message = event.data;
    if (message.type === "module") {
      module = new WebAssembly.Module(message.bytes);
    } else if (message.type === "convert") {
      convertFile(message.id, message.file, message.memoryLimit);
    }
  };
}
