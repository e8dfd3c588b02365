// The page's worker: converts the files that the page hands it, one after
// the other, so that the page itself never waits. The page starts it from
// this function's source (a page opened from file:// may not start a
// worker from a file), with the engine of engine.js.
//
// The worker never reads a file itself: the page reads each file in
// pieces and hands them over (an engine may refuse a worker started from
// a Blob the reading of a File). The messages, page to worker:
//   { type: "module", forms }           the module's forms, once: the
//                                       first that the browser takes is
//                                       used
//   { type: "start", id, name, memoryLimit }   a file begins
//   { type: "piece", id, bytes }        its next piece (an ArrayBuffer,
//                                       transferred)
//   { type: "end", id }                 it has no more bytes
//   { type: "unreadable", id, why }     it could not be read further
//   { type: "cancel", id }              it is given up
// and worker to page:
//   { type: "ready" }                   the module is compiled
//   { type: "unusable", why }           it cannot be: nothing converts
//   { type: "named", id, outputName, sameName }   outputName null: no
//                                       output name; sameName: the output
//                                       would have the input's name. Either
//                                       way the file is done with
//   { type: "more", id }                the next piece is wanted (asked as
//                                       soon as a piece arrives, so that
//                                       reading and converting overlap)
//   { type: "progress", id, done }      bytes converted so far
//   { type: "done", id, result, why, lines, reportCount, shownReports,
//     output, reports }                 the file has ended; output and
//                                       reports are Blobs, or null;
//                                       shownReports the first reports,
//                                       each { bytes, cut }: its first
//                                       bytes and how many more it has
"use strict";

function upcheatWorker(engine) {
  const CHUNK = 4 * 1024 * 1024; // bytes gathered before they become a Blob
  const SHOWN_REPORTS = 500; // reports sent for the page to show
  const SHOWN_REPORT_BYTES = 2048; // of each report shown
  const SHOWN_BYTES = 256 * 1024; // of all the reports shown
  const FIRST_PROGRESS_MS = 200; // a quicker file shows no progress at all
  const PROGRESS_MS = 100;

  let module = null;
  let converter = null;
  let file = null; // the file being converted

  // Bytes that arrive in pieces of any size, kept as Blobs of a good
  // size: small pieces are gathered in a chunk first, a large one becomes
  // a Blob of its own (every Blob costs the browser, and a copy costs
  // time).
  class Gathered {
    constructor() {
      this.blobs = [];
      this.chunk = null;
      this.size = 0; // bytes waiting in the chunk
    }
    add(bytes) {
      if (bytes.length >= CHUNK) {
        this.seal();
        this.blobs.push(new Blob([bytes]));
        return;
      }
      if (this.chunk === null) this.chunk = new Uint8Array(CHUNK);
      const taken = Math.min(bytes.length, CHUNK - this.size);
      this.chunk.set(bytes.subarray(0, taken), this.size);
      this.size += taken;
      if (this.size === CHUNK) {
        this.seal();
        this.add(bytes.subarray(taken));
      }
    }
    seal() {
      if (this.size > 0) this.blobs.push(new Blob([this.chunk.subarray(0, this.size)]));
      this.size = 0;
    }
    blob() {
      this.seal();
      this.chunk = null;
      return new Blob(this.blobs, { type: "application/octet-stream" });
    }
  }

  // One file's conversion: what it has written and how far it has come.
  class FileConversion {
    constructor(id) {
      this.id = id;
      this.output = new Gathered();
      this.reports = new Gathered();
      this.shown = [];
      this.shownBytes = 0;
      this.reportCount = 0;
      this.done = 0;
      this.lastProgress = Date.now() + FIRST_PROGRESS_MS - PROGRESS_MS;
    }
    sinks() {
      return {
        output: (bytes) => {
          this.output.add(bytes);
          return true;
        },
        report: (bytes) => {
          this.reports.add(bytes);
          this.reportCount += 1;
          this.show(bytes);
          return true;
        },
      };
    }
    // The report's start, while the reports shown are few and short
    // enough for the page to show at once.
    show(bytes) {
      if (this.shown.length >= SHOWN_REPORTS || this.shownBytes >= SHOWN_BYTES) return;
      const size = Math.min(bytes.length, SHOWN_REPORT_BYTES, SHOWN_BYTES - this.shownBytes);
      this.shown.push({ bytes: bytes.slice(0, size), cut: bytes.length - size });
      this.shownBytes += size;
    }
    progress(size) {
      this.done += size;
      const now = Date.now();
      if (now - this.lastProgress < PROGRESS_MS) return;
      this.lastProgress = now;
      self.postMessage({ type: "progress", id: this.id, done: this.done });
    }
  }

  // An error's message, its first line (some engines add the source).
  function reason(error) {
    return String((error && error.message) || error).split("\n")[0];
  }

  // As the program compares its two names: ASCII letters in either case.
  function sameNameIgnoringCase(a, b) {
    const upper = (name) => name.replace(/[a-z]/g, (c) => c.toUpperCase());
    return upper(a) === upper(b);
  }

  function start(message) {
    if (converter !== null && converter.memoryLimit !== message.memoryLimit) converter = null;
    if (converter === null) converter = new engine.Converter(module, message.memoryLimit);
    const outputName = converter.outputName(message.name);
    const sameName = outputName !== null && sameNameIgnoringCase(outputName, message.name);
    self.postMessage({ type: "named", id: message.id, outputName, sameName });
    if (outputName === null || sameName) return;
    file = new FileConversion(message.id);
    converter.start(file.sinks());
    self.postMessage({ type: "more", id: file.id });
  }

  function step(message) {
    if (file === null || message.id !== file.id) return; // a file that has ended
    let ended;
    if (message.type === "piece") {
      self.postMessage({ type: "more", id: file.id });
      ended = converter.push(new Uint8Array(message.bytes));
      file.progress(message.bytes.byteLength);
    } else if (message.type === "end") {
      ended = converter.finish();
    } else {
      ended = converter.fail();
      if (ended !== null) ended.why = message.why;
    }
    if (ended !== null) finish(ended);
  }

  function cancel(id) {
    if (file !== null && file.id === id) file = null;
  }

  function finish(ended) {
    if (ended.result === "too long") converter = null;
    const { id, output, reports, reportCount, shown } = file;
    file = null;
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

  function compile(forms) {
    try {
      if (typeof WebAssembly !== "object") throw new Error("this browser has no WebAssembly");
      // A form the browser cannot take is passed over; when none can be
      // taken, compiling the first says why.
      const bytes = forms.find((form) => WebAssembly.validate(form)) || forms[0];
      module = new WebAssembly.Module(bytes);
      converter = new engine.Converter(module); // some engines refuse only this
      self.postMessage({ type: "ready" });
    } catch (error) {
      self.postMessage({ type: "unusable", why: reason(error) });
    }
  }

  self.onmessage = (event) => {
    const message = event.data;
    try {
      if (message.type === "module") compile(message.forms);
      else if (message.type === "start") start(message);
      else if (message.type === "cancel") cancel(message.id);
      else step(message);
    } catch (error) {
      // Whatever went wrong ends this file, never the page's wait for it;
      // the next file gets a fresh converter.
      converter = null;
      const id = file !== null ? file.id : message.id;
      file = null;
      self.postMessage({ type: "done", id, result: "failed", why: reason(error) });
    }
  };
}
