// The page: takes files from the file input or from a drop anywhere on the
// page, reads each one in pieces and hands them to the worker (worker.js,
// with the engine of engine.js), one file after the other, and shows each
// one's download link, its line reports and a summary. Every entry ends,
// converted or with a message, whatever happens to the worker.
"use strict";

(function () {
  const input = document.getElementById("files");
  const results = document.getElementById("results");
  const section = document.getElementById("results-section");
  const overlay = document.getElementById("drop-overlay");
  const alert = document.getElementById("unusable");
  const PIECE = 16 * 1024 * 1024; // read at once and handed over whole
  const entries = new Map(); // id → the elements of one file's entry
  const waiting = []; // the ids of the files still to convert, in order
  let current = null; // the entry being converted
  let nextId = 0;
  let worker = null;
  let ready = false; // the worker has compiled the module
  let unusable = null; // why nothing can be converted here, once known

  function hexToBytes(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
    return bytes;
  }

  // From the functions' source: a page opened from file:// may start a
  // worker from a Blob, not from a file.
  function startWorker() {
    const source = '"use strict";\n' +
      "const upcheatEngine = " + upcheatEngine.toString() + ";\n" +
      "(" + upcheatWorker.toString() + ")(upcheatEngine());\n";
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    ready = false;
    try {
      worker = new Worker(url);
    } catch (error) {
      cannotConvert("the browser does not let the page start its converter (" +
        (error.message || error) + ")");
      return;
    } finally {
      URL.revokeObjectURL(url);
    }
    worker.onmessage = (event) => onWorkerMessage(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      workerFailed(event.message || "the converter stopped");
    };
    worker.onmessageerror = () => workerFailed("a message from the converter was lost");
    worker.postMessage({ type: "module",
      forms: [hexToBytes(UPCHEAT_MODULE_HEX), hexToBytes(UPCHEAT_PORTABLE_MODULE_HEX)] });
  }

  // The worker went wrong: before it was ready nothing can convert here;
  // later, the file it had ends with the reason, and a new worker takes
  // the next one.
  function workerFailed(why) {
    worker.terminate();
    worker = null;
    if (!ready) {
      cannotConvert(why);
      return;
    }
    const failed = current;
    current = null;
    startWorker(); // the next file waits until it is ready
    if (failed !== null) endEntry(failed, { result: "failed", why });
  }

  // Said at once, at the top of the page and in every entry, waiting or
  // still to come.
  function cannotConvert(why) {
    unusable = why;
    alert.textContent = "This browser cannot convert files here: " + why + ".";
    alert.hidden = false;
    if (current !== null) endEntry(current, { result: "unusable" });
    while (waiting.length > 0) endEntry(entries.get(waiting.shift()), { result: "unusable" });
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function addEntry(file) {
    const id = nextId++;
    const item = element("li", "entry");
    const name = element("h3", "name", file.name);
    const status = element("p", "status", "Waiting…");
    status.setAttribute("role", "status"); // read out as it changes
    const progress = element("progress");
    progress.max = 1;
    progress.value = 0;
    progress.hidden = true;
    progress.setAttribute("aria-label", "Converting " + file.name);
    const link = element("a", "download");
    link.hidden = true;
    const details = element("details", "reports");
    details.hidden = true;
    item.append(name, status, progress, link, details);
    results.append(item);
    section.hidden = false;
    entries.set(id, { id, file, item, status, progress, link, details, outputName: null, read: 0 });
    return id;
  }

  function plural(count, one, many) {
    return count.toLocaleString("en") + " " + (count === 1 ? one : many);
  }

  function showReports(entry, message) {
    const { details } = entry;
    const summary = element("summary", null, plural(message.reportCount, "report", "reports"));
    const text = new TextDecoder().decode(concat(message.shownReports));
    const pre = element("pre", null, text);
    pre.tabIndex = 0;
    pre.setAttribute("aria-label", "Line reports for " + entry.file.name);
    details.append(summary, pre);
    if (message.reportCount > message.shownReports.length) {
      const more = element("p", "more", "The first " +
        plural(message.shownReports.length, "report is", "reports are") + " shown here. ");
      const all = element("a", null, "Download all " + plural(message.reportCount, "report", "reports"));
      all.href = URL.createObjectURL(message.reports);
      all.download = entry.outputName + ".reports.txt";
      more.append(all);
      details.append(more);
    }
    details.hidden = false;
  }

  function concat(pieces) {
    let size = 0;
    for (const piece of pieces) size += piece.length;
    const all = new Uint8Array(size);
    let at = 0;
    for (const piece of pieces) {
      all.set(piece, at);
      at += piece.length;
    }
    return all;
  }

  // The program's own texts for a run that ends early.
  function failure(entry, message) {
    const name = entry.file.name;
    if (message.result === "too long")
      return "Unable to read '" + name + "' : a line is too long for the memory available !";
    if (message.result === "unreadable") return "Unable to read '" + name + "' !";
    if (message.result === "unusable")
      return "Unable to convert '" + name + "' : " + unusable + ".";
    return "Unable to convert '" + name + "' : " + (message.why || "the output could not be kept") + ".";
  }

  // The next file waiting goes to the worker.
  function convertNext() {
    if (current !== null || !ready || waiting.length === 0) return;
    current = entries.get(waiting.shift());
    const limit = Number(document.documentElement.dataset.memoryLimit) || undefined;
    worker.postMessage({ type: "start", id: current.id, name: current.file.name, memoryLimit: limit });
  }

  // Reads the entry's next piece and hands it over; after the last one,
  // its end. The worker asks for each (it holds one piece and the next).
  async function handOver(entry) {
    const { file, id } = entry;
    if (entry.read >= file.size) {
      worker.postMessage({ type: "end", id });
      return;
    }
    const start = entry.read;
    entry.read = Math.min(file.size, start + PIECE);
    let bytes;
    try {
      bytes = await file.slice(start, entry.read).arrayBuffer();
    } catch (error) {
      if (current === entry) worker.postMessage({ type: "unreadable", id, why: String(error.message || error) });
      return;
    }
    if (current === entry) worker.postMessage({ type: "piece", id, bytes }, [bytes]);
  }

  function onWorkerMessage(message) {
    if (message.type === "ready") {
      ready = true;
      convertNext();
      return;
    }
    if (message.type === "unusable") {
      cannotConvert(message.why);
      return;
    }
    const entry = entries.get(message.id);
    if (entry !== current) return; // a file that has ended already
    if (message.type === "named") {
      entry.outputName = message.outputName;
      if (message.outputName === null) {
        entry.status.textContent = "No output name can be made from '" + entry.file.name + "'.";
        entry.item.classList.add("failed");
        current = null;
        convertNext();
      } else {
        entry.status.textContent = "Converting into " + message.outputName + "…";
      }
    } else if (message.type === "more") {
      handOver(entry);
    } else if (message.type === "progress") {
      entry.progress.hidden = false;
      entry.progress.value = entry.file.size > 0 ? message.done / entry.file.size : 0;
    } else if (message.type === "done") {
      endEntry(entry, message);
    }
  }

  // Shows how the entry's conversion ended, and goes on with the next.
  function endEntry(entry, message) {
    if (entry === current) current = null;
    entry.progress.hidden = true;
    if (message.result !== "done") {
      entry.status.textContent = failure(entry, message);
      entry.item.classList.add("failed");
    } else {
      entry.status.textContent = plural(message.lines, "line", "lines") + " read, " +
        plural(message.reportCount, "report", "reports") + ".";
      entry.status.classList.add("summary");
      entry.link.href = URL.createObjectURL(message.output);
      entry.link.download = entry.outputName;
      entry.link.textContent = "Download " + entry.outputName;
      entry.link.hidden = false;
      if (message.reportCount > 0) showReports(entry, message);
    }
    convertNext();
  }

  function convertFiles(files) {
    for (const file of files) {
      const id = addEntry(file);
      if (unusable !== null) {
        endEntry(entries.get(id), { result: "unusable" });
      } else {
        waiting.push(id);
      }
    }
    convertNext();
  }

  startWorker();

  input.addEventListener("change", () => {
    convertFiles(Array.from(input.files));
    input.value = ""; // the same file may be chosen again
  });

  // A drop anywhere on the page; the overlay says where files go.
  let dragDepth = 0;
  const carriesFiles = (event) =>
    event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
  document.addEventListener("dragenter", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth += 1;
    overlay.hidden = false;
  });
  document.addEventListener("dragover", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  });
  document.addEventListener("dragleave", () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) overlay.hidden = true;
  });
  document.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth = 0;
    overlay.hidden = true;
    convertFiles(Array.from(event.dataTransfer.files));
  });
})();
