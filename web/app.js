// The page: takes files from the file input or from a drop anywhere on the
// page, hands them to the worker (worker.js, with the engine of engine.js)
// and shows each one's download link, its line reports and a summary.
"use strict";

(function () {
  const input = document.getElementById("files");
  const results = document.getElementById("results");
  const section = document.getElementById("results-section");
  const overlay = document.getElementById("drop-overlay");
  const entries = new Map(); // id → the elements of one file's entry
  let nextId = 0;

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
    const started = new Worker(url);
    started.postMessage({ type: "module", bytes: hexToBytes(UPCHEAT_MODULE_HEX) });
    started.onmessage = (event) => onWorkerMessage(event.data);
    return started;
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
    entries.set(id, { file, item, status, progress, link, details, outputName: null });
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
    return "Unable to convert '" + name + "' : " + (message.why || "the output could not be kept") + ".";
  }

  function onWorkerMessage(message) {
    const entry = entries.get(message.id);
    if (message.type === "named") {
      entry.outputName = message.outputName;
      if (message.outputName === null) {
        entry.status.textContent = "No output name can be made from '" + entry.file.name + "'.";
        entry.item.classList.add("failed");
      } else {
        entry.status.textContent = "Converting into " + message.outputName + "…";
      }
    } else if (message.type === "progress") {
      entry.progress.hidden = false;
      entry.progress.value = message.total > 0 ? message.done / message.total : 0;
    } else if (message.type === "done") {
      entry.progress.hidden = true;
      if (message.result !== "done") {
        entry.status.textContent = failure(entry, message);
        entry.item.classList.add("failed");
        return;
      }
      entry.status.textContent = plural(message.lines, "line", "lines") + " read, " +
        plural(message.reportCount, "report", "reports") + ".";
      entry.status.classList.add("summary");
      entry.link.href = URL.createObjectURL(message.output);
      entry.link.download = entry.outputName;
      entry.link.textContent = "Download " + entry.outputName;
      entry.link.hidden = false;
      if (message.reportCount > 0) showReports(entry, message);
    }
  }

  const worker = startWorker();

  function convertFiles(files) {
    const limit = Number(document.documentElement.dataset.memoryLimit) || undefined;
    for (const file of files) {
      const id = addEntry(file);
      worker.postMessage({ type: "convert", id, file, memoryLimit: limit });
    }
  }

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
