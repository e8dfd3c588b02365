// The page: takes files from the file inputs or from a drop anywhere on
// the page, reads each one in pieces and hands them to the worker
// (worker.js, with the engine of engine.js), one file after the other,
// and shows each one's download link, its line reports and a summary.
// Every entry ends, converted, failed with the reason or cancelled,
// whatever happens to the worker; entries can be cancelled and removed,
// and the page asks before it is left with results not yet downloaded.
"use strict";

(function () {
  const PIECE = 16 * 1024 * 1024; // read at once and handed over whole
  const LONGEST_NAME = 244; // bytes of a name that browsers still save
  const collection = upcheatCollection(self.fflate);
  const view = {
    input: document.getElementById("files"),
    folder: document.getElementById("folder"),
    zipAll: document.getElementById("zip-all"),
    zipLink: document.getElementById("zip-link"),
    zipNote: document.getElementById("zip-note"),
    results: document.getElementById("results"),
    section: document.getElementById("results-section"),
    overlay: document.getElementById("drop-overlay"),
    alert: document.getElementById("unusable"),
    cancelWaiting: document.getElementById("cancel-waiting"),
    clear: document.getElementById("clear"),
  };
  const entries = new Map(); // id → one file's entry
  const waiting = []; // the entries still to convert, in order
  let current = null; // the entry being converted
  let nextId = 0;
  let worker = null;
  let ready = false; // the worker has compiled the module
  let unusable = null; // why nothing can be converted here, once known

  // ---- The worker ----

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
    if (failed !== null) fail(failed, "Unable to convert '" + failed.name + "' : " + why + ".");
  }

  // Said at once, at the top of the page and in every entry, waiting or
  // still to come.
  function cannotConvert(why) {
    unusable = why;
    view.alert.textContent = "This browser cannot convert files here: " + why + ".";
    view.alert.hidden = false;
    if (current !== null) fail(current, unusableText(current));
    current = null;
    while (waiting.length > 0) {
      const entry = waiting.shift();
      fail(entry, unusableText(entry));
    }
  }

  function unusableText(entry) {
    return "Unable to convert '" + entry.name + "' : " + unusable + ".";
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
    if (entry === undefined || entry !== current) return; // ended, cancelled or removed
    if (message.type === "named") named(entry, message);
    else if (message.type === "more") handOver(entry);
    else if (message.type === "progress") showProgress(entry, message.done);
    else if (message.type === "done") converted(entry, message);
  }

  // ---- Converting, one file after the other ----

  function convertNext() {
    if (current !== null || !ready || waiting.length === 0) return;
    current = waiting.shift();
    current.state = "converting";
    current.source = current.open();
    const limit = Number(document.documentElement.dataset.memoryLimit) || undefined;
    worker.postMessage({ type: "start", id: current.id, name: current.name, memoryLimit: limit });
    update();
  }

  function named(entry, message) {
    entry.outputName = message.outputName;
    if (message.outputName === null) {
      fail(entry, "No output name can be made from '" + entry.name + "'.");
    } else if (message.sameName) {
      fail(entry, "Input and Output files must have a different name !");
    } else {
      setStatus(entry, "Converting into " + message.outputName + "…");
      entry.cancel.hidden = false;
    }
  }

  // Reads the entry's next piece and hands it over; after the last one,
  // its end. The worker asks for each (it holds one piece and the next).
  async function handOver(entry) {
    const { id } = entry;
    let bytes;
    try {
      const piece = await entry.source.read();
      if (current !== entry) return;
      if (piece === null) {
        worker.postMessage({ type: "end", id });
        return;
      }
      bytes = piece.byteOffset === 0 && piece.byteLength === piece.buffer.byteLength
        ? piece.buffer : piece.slice().buffer;
    } catch (error) {
      if (current === entry) worker.postMessage({ type: "unreadable", id, why: error.message });
      return;
    }
    worker.postMessage({ type: "piece", id, bytes }, [bytes]);
  }

  function showProgress(entry, done) {
    entry.progress.hidden = false;
    entry.progress.value = entry.size > 0 ? done / entry.size : 0;
  }

  // The program's own texts for a run that ends early, by the result's
  // name (the engine's push() in engine.js, or the worker's "failed").
  function failure(entry, message) {
    const name = entry.name;
    if (message.result === "too long")
      return "Unable to read '" + name + "' : a line is too long for the memory available !";
    if (message.result === "unreadable")
      return "Unable to read '" + name + "'" + (message.why ? " : " + message.why : "") + " !";
    return "Unable to convert '" + name + "' : " + (message.why || "the output could not be kept") + ".";
  }

  // The worker is done with the entry: its link shows once the browser
  // is seen to hold the whole output.
  async function converted(entry, message) {
    current = null;
    convertNext();
    if (message.result !== "done") {
      fail(entry, failure(entry, message));
      return;
    }
    entry.cancel.hidden = true;
    setStatus(entry, "Checking the output…");
    const kept = await keeps(message.output);
    if (!entries.has(entry.id)) return; // removed meanwhile
    if (kept !== true) {
      fail(entry, "The browser could not keep the output of '" + entry.name + "' (" + kept +
        "); a window that keeps files in memory, such as a private one, holds less.");
      return;
    }
    entry.state = "done";
    entry.output = message.output;
    setStatus(entry, plural(message.lines, "line", "lines") + " read, " +
      plural(message.reportCount, "report", "reports") + ".");
    entry.status.classList.add("summary");
    entry.link.href = entry.url(message.output);
    entry.link.download = entry.outputName;
    entry.link.textContent = "Download " + entry.outputName;
    entry.link.hidden = false;
    if (new TextEncoder().encode(entry.outputName).length > LONGEST_NAME) {
      entry.warning.textContent = "This name is longer than browsers save (" +
        new TextEncoder().encode(entry.outputName).length +
        " bytes): the download may be refused or get another name.";
      entry.warning.hidden = false;
    }
    if (message.reportCount > 0) showReports(entry, message);
    update();
  }

  // Whether the browser still holds the whole Blob: its last byte is read
  // back (where it keeps Blobs in memory and runs out, reading fails).
  function keeps(blob) {
    if (blob.size === 0) return Promise.resolve(true);
    return new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(true);
      reader.onerror = () => resolve(String((reader.error && reader.error.message) || "unreadable"));
      reader.readAsArrayBuffer(blob.slice(blob.size - 1));
    });
  }

  // ---- Entries ----

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function plural(count, one, many) {
    return count.toLocaleString("en") + " " + (count === 1 ? one : many);
  }

  function sizeText(size) {
    if (size < 1024) return plural(size, "byte", "bytes");
    const units = ["KiB", "MiB", "GiB", "TiB"];
    let unit = -1;
    do {
      size /= 1024;
      unit += 1;
    } while (size >= 1024 && unit < units.length - 1);
    return size.toFixed(size < 10 ? 1 : 0) + " " + units[unit];
  }

  // A file to convert: `name`, its `folder` ("" at the top), its `size`,
  // and `open()`, which gives a source of its bytes in pieces.
  function addEntry(file) {
    const entry = { id: nextId++, ...file, state: "waiting", outputName: null, urls: [],
      output: null, downloaded: false };
    entry.item = element("li", "entry");
    entry.item.append(element("h3", "name", file.name),
      element("p", "meta", (file.folder ? file.folder + " · " : "") + sizeText(file.size)));
    entry.status = element("p", "status", "Waiting…");
    entry.status.setAttribute("role", "status"); // read out as it changes
    entry.progress = element("progress");
    entry.progress.max = 1;
    entry.progress.value = 0;
    entry.progress.hidden = true;
    entry.progress.setAttribute("aria-label", "Converting " + file.name);
    entry.link = element("a", "download");
    entry.link.hidden = true;
    entry.link.addEventListener("click", () => { entry.downloaded = true; });
    entry.warning = element("p", "warning");
    entry.warning.hidden = true;
    entry.details = element("details", "reports");
    entry.details.hidden = true;
    entry.cancel = button("Cancel", "Cancel " + file.name, () => cancel(entry));
    entry.remove = button("Remove", "Remove " + file.name, () => remove(entry));
    const actions = element("div", "actions");
    actions.append(entry.cancel, entry.remove);
    entry.item.append(entry.status, entry.progress, entry.link, entry.warning, entry.details,
      actions);
    entry.url = (blob) => {
      const url = URL.createObjectURL(blob);
      entry.urls.push(url);
      return url;
    };
    view.results.append(entry.item);
    entries.set(entry.id, entry);
    return entry;
  }

  function button(text, label, action) {
    const made = element("button", "small", text);
    made.type = "button";
    made.setAttribute("aria-label", label);
    made.addEventListener("click", action);
    return made;
  }

  function setStatus(entry, text) {
    entry.status.textContent = text;
  }

  function fail(entry, text) {
    const wasCurrent = entry === current;
    if (wasCurrent) current = null;
    entry.state = "failed";
    entry.progress.hidden = true;
    entry.cancel.hidden = true;
    setStatus(entry, text);
    entry.item.classList.add("failed");
    if (wasCurrent) convertNext();
    update();
  }

  // A waiting or running conversion is given up; the next file goes on.
  function cancel(entry) {
    if (entry.state !== "waiting" && entry.state !== "converting") return;
    const at = waiting.indexOf(entry);
    if (at >= 0) waiting.splice(at, 1);
    if (entry === current) {
      current = null;
      worker.postMessage({ type: "cancel", id: entry.id });
    }
    entry.state = "cancelled";
    entry.progress.hidden = true;
    entry.cancel.hidden = true;
    setStatus(entry, "Cancelled");
    entry.item.classList.add("cancelled");
    convertNext();
    update();
  }

  // The entry goes from the page, with every URL made for it.
  function remove(entry) {
    cancel(entry);
    for (const url of entry.urls) URL.revokeObjectURL(url);
    entry.urls = [];
    entry.output = null;
    entry.item.remove();
    entries.delete(entry.id);
    update();
  }

  // The controls over the whole list, as the entries stand.
  function update() {
    view.section.hidden = entries.size === 0;
    view.cancelWaiting.hidden = waiting.length === 0;
    view.zipAll.disabled = zipping || !Array.from(entries.values()).some((e) => e.state === "done");
  }

  function showReports(entry, message) {
    const { details } = entry;
    const summary = element("summary", null, plural(message.reportCount, "report", "reports"));
    const region = element("div", "report-box");
    region.setAttribute("role", "region");
    region.setAttribute("aria-label", "Line reports for " + entry.name);
    region.tabIndex = 0;
    const decoder = new TextDecoder();
    let text = "";
    for (const shown of message.shownReports) {
      text += decoder.decode(shown.bytes);
      if (shown.cut > 0) text += "… " + plural(shown.cut, "more byte", "more bytes") + "\n\n";
    }
    region.append(element("pre", null, text));
    details.append(summary, region);
    const cut = message.shownReports.some((shown) => shown.cut > 0);
    const left = message.reportCount - message.shownReports.length;
    if (cut || left > 0) {
      const more = element("p", "more", left > 0
        ? "The first " + plural(message.shownReports.length, "report is", "reports are") + " shown here. "
        : "Long reports are cut short here. ");
      const all = element("a", null, "Download all " + plural(message.reportCount, "report", "reports"));
      all.href = entry.url(message.reports);
      all.download = entry.outputName + ".reports.txt";
      more.append(all);
      details.append(more);
    }
    details.hidden = false;
  }

  // ---- Taking files ----

  function isZip(file) {
    return /\.zip$/i.test(file.name);
  }

  // Files and zips of them, each `{ folder, file }` (or `{ folder, name,
  // error }` for one the browser would not give): a zip's members go in
  // its place, under a folder named after it.
  async function convertFiles(found) {
    const files = [];
    for (const item of found) {
      if (item.file && isZip(item.file)) {
        const top = (item.folder ? item.folder + "/" : "") + item.file.name.replace(/\.zip$/i, "");
        try {
          for (const member of await collection.listZip(item.file)) {
            files.push({ name: member.name, folder: member.folder ? top + "/" + member.folder : top,
              size: member.size, open: () => member.source(PIECE) });
          }
        } catch (error) {
          files.push({ name: item.file.name, folder: item.folder, size: item.file.size, error });
        }
      } else if (item.file) {
        files.push({ name: item.file.name, folder: item.folder, size: item.file.size,
          open: () => collection.fileSource(item.file, PIECE) });
      } else {
        files.push({ name: item.name, folder: item.folder, size: 0, error: item.error });
      }
    }
    for (const file of files) {
      const entry = addEntry(file);
      if (file.error) fail(entry, "Unable to read '" + file.name + "' : " + file.error.message + " !");
      else if (unusable !== null) fail(entry, unusableText(entry));
      else waiting.push(entry);
    }
    update();
    convertNext();
  }

  // ---- One zip of every converted file ----

  let zipping = false;

  // Every converted file under its folder, named as the program names it;
  // names that would clash are told apart, and the page says so.
  async function zipAll() {
    zipping = true;
    update();
    const done = Array.from(entries.values()).filter((e) => e.state === "done");
    view.zipNote.textContent = "Making the zip…";
    view.zipNote.hidden = false;
    view.zipLink.hidden = true;
    if (view.zipLink.href) URL.revokeObjectURL(view.zipLink.href);
    const writer = new collection.ZipWriter();
    const renamed = [];
    try {
      for (const entry of done) {
        const wanted = (entry.folder ? entry.folder + "/" : "") + entry.outputName;
        const used = await writer.add(wanted, entry.output);
        if (used !== wanted) renamed.push("'" + wanted + "' is there as '" + used + "'");
      }
      const zip = await writer.finish();
      view.zipLink.href = URL.createObjectURL(zip);
      view.zipLink.download = "converted.zip";
      view.zipLink.textContent = "Download converted.zip (" + plural(done.length, "file", "files") +
        ", " + sizeText(zip.size) + ")";
      view.zipLink.hidden = false;
      view.zipLink.onclick = () => {
        for (const entry of done) entry.downloaded = true;
      };
      view.zipNote.textContent = renamed.length === 0 ? ""
        : "Some files would have had the same name in the zip: " + renamed.join("; ") + ".";
      view.zipNote.hidden = renamed.length === 0;
    } catch (error) {
      view.zipNote.textContent = "The zip could not be made: " + error.message + ".";
    }
    zipping = false;
    update();
  }

  function somethingNotDownloaded() {
    for (const entry of entries.values()) {
      if (entry.state === "waiting" || entry.state === "converting") return true;
      if (entry.state === "done" && !entry.downloaded) return true;
    }
    return false;
  }

  startWorker();

  view.input.addEventListener("change", () => {
    convertFiles(Array.from(view.input.files, (file) => ({ folder: "", file })));
    view.input.value = ""; // the same file may be chosen again
  });
  view.folder.addEventListener("change", () => {
    convertFiles(collection.filesOfFolderInput(view.folder.files));
    view.folder.value = "";
  });
  view.zipAll.addEventListener("click", zipAll);
  view.cancelWaiting.addEventListener("click", () => {
    for (const entry of waiting.slice()) cancel(entry);
  });
  view.clear.addEventListener("click", () => {
    for (const entry of Array.from(entries.values())) remove(entry);
    if (view.zipLink.href) URL.revokeObjectURL(view.zipLink.href);
    view.zipLink.removeAttribute("href");
    view.zipLink.hidden = true;
    view.zipNote.hidden = true;
  });
  window.addEventListener("beforeunload", (event) => {
    if (!somethingNotDownloaded()) return;
    event.preventDefault();
    event.returnValue = ""; // what older engines look at
  });

  // A drop anywhere on the page; the overlay says where files go.
  let dragDepth = 0;
  const carriesFiles = (event) =>
    event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
  document.addEventListener("dragenter", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth += 1;
    view.overlay.hidden = false;
  });
  document.addEventListener("dragover", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  });
  document.addEventListener("dragleave", () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) view.overlay.hidden = true;
  });
  document.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth = 0;
    view.overlay.hidden = true;
    collection.filesOfDrop(event.dataTransfer).then(convertFiles); // takes the items at once
  });
})();
