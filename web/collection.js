// Whole collections of cheat files: the files of a dropped or chosen
// folder, the members of a zip, and one zip of every converted file. A
// collection may hold many files and large ones, and the browser keeps
// only what the page holds on to, so everything here goes piece by piece:
// a file is read through a source (`await source.read()` gives the next
// piece, a non-empty Uint8Array, or null at the end, and rejects with an
// Error whose message says in plain words why the bytes cannot be read),
// a zip is read from its central directory by slicing the File, its
// deflated members inflated a slice at a time, and the zip written for
// download is gathered as Blobs, never holding more than a piece of any
// file. Paths are folders inside the collection, "/" between their parts,
// "" at its top. fflate (given as `fflate`) inflates and writes the zips.
"use strict";

function upcheatCollection(fflate) {
  const MiB = 1024 * 1024;
  const PIECE_SIZE = 16 * MiB; // the most of a file read at once
  const COMPRESSED_SLICE = MiB; // the most of a deflated member read at once
  // Compressed bytes handed to the inflater at once: deflate expands at
  // most about 1032 times, so one push gives at most about 16 MiB.
  const INFLATE_PUSH = 16 * 1024;
  const GATHER = 4 * MiB; // small parts of the written zip gathered into a Blob
  const ZIP_LIMIT = 0xffffffff; // offsets and sizes of a zip without its 64-bit form
  const ZIP_MOST_MEMBERS = 0xffff;
  const EMPTY = new Uint8Array(0);

  // The reason a piece of a File cannot be read, from the browser's error.
  function readReason(error) {
    switch (error && error.name) {
      case "NotFoundError":
        return "it was removed or moved since it was chosen";
      case "NotReadableError":
        return "it was changed since it was chosen, or it may not be read";
      case "SecurityError":
      case "NotAllowedError":
        return "the browser does not permit reading it";
      default:
        return (error && error.message) || String(error);
    }
  }

  // The bytes of blob from `start` to `end`, all of them or a reason.
  async function bytesOf(blob, start, end) {
    let buffer;
    try {
      buffer = await blob.slice(start, end).arrayBuffer();
    } catch (error) {
      throw new Error(readReason(error));
    }
    if (buffer.byteLength !== end - start) throw new Error(readReason({ name: "NotReadableError" }));
    return new Uint8Array(buffer);
  }

  function fileSource(blob, pieceSize = PIECE_SIZE) {
    let at = 0;
    return {
      async read() {
        if (at >= blob.size) return null;
        const end = Math.min(blob.size, at + pieceSize);
        const piece = await bytesOf(blob, at, end);
        at = end;
        return piece;
      },
    };
  }

  function failingSource(reason) {
    return { read: () => Promise.reject(new Error(reason)) };
  }

  const CRC_TABLE = (() => {
    const table = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    return table;
  })();

  function crc32(crc, bytes) {
    let c = ~crc;
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
  }

  // Passes on the pieces of `source`, and rejects at the end when they are
  // not the `size` bytes of check value `crc` that the zip says.
  function checkedSource(source, size, crc) {
    let seen = 0;
    let check = 0;
    const damaged = () => new Error("it is damaged (its bytes do not match the zip's record of them)");
    return {
      async read() {
        const piece = await source.read();
        if (piece === null) {
          if (seen !== size || check !== crc) throw damaged();
          return null;
        }
        seen += piece.length;
        if (seen > size) throw damaged();
        check = crc32(check, piece);
        return piece;
      },
    };
  }

  // The inflated bytes of the deflated pieces of `compressed`, in pieces
  // of at most pieceSize bytes.
  function inflatingSource(compressed, pieceSize) {
    const ready = [];
    let readyBytes = 0;
    let ended = false;
    let input = EMPTY;
    let at = 0;
    let inputEnded = false;
    const inflater = new fflate.Inflate((chunk, final) => {
      if (chunk.length) ready.push(chunk), (readyBytes += chunk.length);
      if (final) ended = true;
    });
    const damaged = (error) => new Error(`it is damaged (${error.message})`);
    async function fill() {
      while (readyBytes < pieceSize && !ended) {
        if (at === input.length && !inputEnded) {
          const next = await compressed.read();
          if (next === null) inputEnded = true;
          else (input = next), (at = 0);
        }
        const part = input.subarray(at, at + INFLATE_PUSH);
        at += part.length;
        try {
          inflater.push(part, inputEnded && at === input.length);
        } catch (error) {
          throw damaged(error);
        }
      }
    }
    function take() {
      const size = Math.min(readyBytes, pieceSize);
      if (ready[0].length === size) return (readyBytes -= size), ready.shift();
      const piece = new Uint8Array(size);
      for (let filled = 0; filled < size; ) {
        const chunk = ready[0];
        const used = Math.min(chunk.length, size - filled);
        piece.set(chunk.subarray(0, used), filled);
        filled += used;
        if (used === chunk.length) ready.shift();
        else ready[0] = chunk.subarray(used);
      }
      readyBytes -= size;
      return piece;
    }
    return {
      async read() {
        await fill();
        return readyBytes ? take() : null;
      },
    };
  }

  // Names of members without the UTF-8 flag in the zip's legacy code page,
  // CP437; its upper half here.
  const CP437_HIGH =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
  const utf8 = new TextDecoder("utf-8");
  const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

  // A member's name: UTF-8 when the zip says so, and also when the bytes
  // are UTF-8 without the flag, as macOS and Info-ZIP write them (a CP437
  // name of accented letters is hardly ever valid UTF-8); else CP437.
  function memberName(bytes, utf8Flag) {
    if (utf8Flag) return utf8.decode(bytes);
    try {
      return strictUtf8.decode(bytes);
    } catch {
      let name = "";
      for (const byte of bytes) name += byte < 0x80 ? String.fromCharCode(byte) : CP437_HIGH[byte - 0x80];
      return name;
    }
  }

  // The parts of a path inside the collection, without empty parts, "."
  // and "..", so that no path leaves the folder it is unpacked in.
  function pathParts(path) {
    return path.split(/[\\/]/).filter((part) => part !== "" && part !== "." && part !== "..");
  }

  const notZip = () => new Error("it is not a zip file, or not a whole one");
  const damagedZip = () => new Error("it is a damaged zip file");

  // Where the central directory is and how many members it lists, from the
  // end-of-central-directory record (and its 64-bit form where the zip has one).
  async function centralDirectory(file) {
    const tailStart = Math.max(0, file.size - (22 + 0xffff));
    const tail = await bytesOf(file, tailStart, file.size);
    const view = new DataView(tail.buffer, tail.byteOffset, tail.length);
    let end = tail.length - 22;
    while (end >= 0 && !(view.getUint32(end, true) === 0x06054b50 && end + 22 + view.getUint16(end + 20, true) <= tail.length)) end--;
    if (end < 0) throw notZip();
    let count = view.getUint16(end + 10, true);
    let size = view.getUint32(end + 12, true);
    let offset = view.getUint32(end + 16, true);
    const endAt = tailStart + end;
    let limit = endAt;
    if (count === 0xffff || size === 0xffffffff || offset === 0xffffffff) {
      if (endAt < 20) throw damagedZip();
      const locator = await bytesOf(file, endAt - 20, endAt);
      const locatorView = new DataView(locator.buffer);
      if (locatorView.getUint32(0, true) === 0x07064b50) {
        const recordAt = Number(locatorView.getBigUint64(8, true));
        if (recordAt + 56 > endAt - 20) throw damagedZip();
        const record = new DataView((await bytesOf(file, recordAt, recordAt + 56)).buffer);
        if (record.getUint32(0, true) !== 0x06064b50) throw damagedZip();
        count = Number(record.getBigUint64(32, true));
        size = Number(record.getBigUint64(40, true));
        offset = Number(record.getBigUint64(48, true));
        limit = recordAt;
      }
    }
    if (offset + size > limit) throw damagedZip();
    return { offset, size, count };
  }

  // The 64-bit sizes and offset of an entry in its zip64 extra field, for
  // those of its 32-bit fields that are all ones.
  function zip64Fields(view, extraAt, extraEnd, entry) {
    for (let at = extraAt; at + 4 <= extraEnd; ) {
      const id = view.getUint16(at, true);
      const length = view.getUint16(at + 2, true);
      if (id === 0x0001) {
        let field = at + 4;
        for (const key of ["size", "compressedSize", "offset"]) {
          if (entry[key] !== 0xffffffff) continue;
          if (field + 8 > at + 4 + length) throw damagedZip();
          entry[key] = Number(view.getBigUint64(field, true));
          field += 8;
        }
        return;
      }
      at += 4 + length;
    }
  }

  // The source of a member's bytes: where they start is in its local
  // header, read when the member is first read.
  function memberSource(file, entry, pieceSize) {
    if (entry.flags & 0x41) return failingSource("it is encrypted");
    if (entry.method !== 0 && entry.method !== 8) return failingSource("it is compressed in a way the page cannot read");
    let source = null;
    async function open() {
      const header = await bytesOf(file, entry.offset, Math.min(file.size, entry.offset + 30));
      const view = new DataView(header.buffer);
      if (header.length < 30 || view.getUint32(0, true) !== 0x04034b50) throw damagedZip();
      const start = entry.offset + 30 + view.getUint16(26, true) + view.getUint16(28, true);
      const end = start + entry.compressedSize;
      if (end > file.size) throw damagedZip();
      const bytes = file.slice(start, end);
      source = entry.method === 0 ? fileSource(bytes, pieceSize)
        : inflatingSource(fileSource(bytes, COMPRESSED_SLICE), pieceSize);
      source = checkedSource(source, entry.size, entry.crc);
    }
    return {
      async read() {
        if (source === null) await open();
        return source.read();
      },
    };
  }

  async function listZip(file) {
    const directory = await centralDirectory(file);
    const bytes = await bytesOf(file, directory.offset, directory.offset + directory.size);
    const view = new DataView(bytes.buffer);
    const members = [];
    let at = 0;
    for (let n = 0; n < directory.count; n++) {
      if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) throw damagedZip();
      const flags = view.getUint16(at + 8, true);
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const next = at + 46 + nameLength + extraLength + view.getUint16(at + 32, true);
      if (next > bytes.length) throw damagedZip();
      const entry = {
        flags,
        method: view.getUint16(at + 10, true),
        crc: view.getUint32(at + 16, true),
        compressedSize: view.getUint32(at + 20, true),
        size: view.getUint32(at + 24, true),
        offset: view.getUint32(at + 42, true),
      };
      const nameEnd = at + 46 + nameLength;
      zip64Fields(view, nameEnd, nameEnd + extraLength, entry);
      const path = memberName(bytes.subarray(at + 46, nameEnd), (flags & 0x800) !== 0);
      at = next;
      const parts = pathParts(path);
      if (/[\\/]$/.test(path) || parts.length === 0) continue; // a folder
      members.push({
        folder: parts.slice(0, -1).join("/"),
        name: parts[parts.length - 1],
        size: entry.size,
        source: (pieceSize = PIECE_SIZE) => memberSource(file, entry, pieceSize),
      });
    }
    return members.sort((a, b) => comparePaths([...pathParts(a.folder), a.name], [...pathParts(b.folder), b.name]));
  }

  // Paths in the order a person reads them: part by part, numbers by
  // their value, letter case aside (and by code points where that ties,
  // so that the order is the same in every browser).
  const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
  function comparePaths(a, b) {
    for (let i = 0; i < Math.min(a.length, b.length); i++) {
      const order = collator.compare(a[i], b[i]) || (a[i] < b[i] ? -1 : a[i] > b[i] ? 1 : 0);
      if (order) return order;
    }
    return a.length - b.length;
  }

  const byName = (a, b) => comparePaths([a.name], [b.name]);

  // Every file under a dropped entry, `folder` the path of the folder it is
  // in; one the browser will not give is { folder, name, error }.
  async function filesOfEntry(entry, folder) {
    if (entry.isFile) {
      try {
        return [{ folder, file: await new Promise((resolve, reject) => entry.file(resolve, reject)) }];
      } catch (error) {
        return [{ folder, name: entry.name, error: new Error(readReason(error)) }];
      }
    }
    const inside = folder ? `${folder}/${entry.name}` : entry.name;
    const reader = entry.createReader();
    const children = [];
    try {
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        children.push(...batch);
      }
    } catch (error) {
      return [{ folder, name: entry.name, error: new Error(readReason(error)) }];
    }
    const files = [];
    for (const child of children.sort(byName)) files.push(...(await filesOfEntry(child, inside)));
    return files;
  }

  function filesOfDrop(dataTransfer) {
    // The items last only as long as the drop event: take them all now.
    const taken = [];
    const items = dataTransfer.items || [];
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      if (item.kind !== "file") continue;
      // A dropped file is taken as the File itself (an engine may give
      // an entry whose file() fails for a File made in the page); only a
      // folder is walked through its entry.
      const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) {
        taken.push({ name: entry.name, entry });
      } else {
        const file = item.getAsFile();
        if (file) taken.push({ name: file.name, file });
        else if (entry) taken.push({ name: entry.name, entry });
      }
    }
    if (!dataTransfer.items) for (const file of dataTransfer.files) taken.push({ name: file.name, file });
    return (async () => {
      const files = [];
      for (const one of taken.sort(byName)) {
        if (one.entry) files.push(...(await filesOfEntry(one.entry, "")));
        else files.push({ folder: "", file: one.file });
      }
      return files;
    })();
  }

  function filesOfFolderInput(fileList) {
    return Array.from(fileList, (file) => {
      const parts = (file.webkitRelativePath || file.name).split("/");
      return { folder: parts.slice(0, -1).join("/"), file, parts };
    })
      .sort((a, b) => comparePaths(a.parts, b.parts))
      .map(({ folder, file }) => ({ folder, file }));
  }

  const utf8Length = (text) => new TextEncoder().encode(text).length;

  // A zip of files added one after another, stored as they are (they are
  // exact bytes, and writing them is faster than compressing), each read a
  // piece at a time and handed to a Blob at once, small parts gathered
  // first. Members are named in UTF-8 and dated when the writer was made.
  class ZipWriter {
    constructor() {
      this.parts = []; // Blobs of the zip so far
      this.gathered = []; // small parts not yet in a Blob
      this.gatheredBytes = 0;
      this.written = 0;
      this.count = 0;
      this.files = new Set(); // the paths of the files added, in lower case
      this.folders = new Map(); // each folder path asked for, and the one it took
      this.folderPaths = new Set(); // the folder paths taken, in lower case
      this.queue = Promise.resolve();
      this.failure = null; // once a file could not be written whole, the zip is spent
      this.finishing = false;
      this.mtime = new Date();
      this.zip = new fflate.Zip((error, chunk) => {
        if (error) this.failure = this.failure || error;
        else this.take(chunk);
      });
    }

    take(chunk) {
      this.written += chunk.length;
      if (chunk.length >= GATHER) {
        this.flush();
        this.parts.push(new Blob([chunk]));
        return;
      }
      this.gathered.push(chunk);
      this.gatheredBytes += chunk.length;
      if (this.gatheredBytes >= GATHER) this.flush();
    }

    flush() {
      if (this.gathered.length) this.parts.push(new Blob(this.gathered));
      this.gathered = [];
      this.gatheredBytes = 0;
    }

    check() {
      if (this.failure) throw new Error(`the zip could not be made: ${this.failure.message}`);
    }

    // `name` in `folder`, or when that is taken in `taken` (sets of paths
    // in lower case), "name (2).ext", "name (3).ext", ...
    static unused(folder, name, ...taken) {
      const dot = name.lastIndexOf(".");
      const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
      const inFolder = (last) => (folder ? `${folder}/${last}` : last);
      let path = inFolder(name);
      for (let n = 2; taken.some((paths) => paths.has(path.toLowerCase())); n++) path = inFolder(`${stem} (${n})${extension}`);
      return path;
    }

    // The path that `path` takes in the zip: told apart from the files
    // already added, letter case aside, and from their folders, a folder
    // renamed once for all the files in it when a file has its name.
    unusedPath(path) {
      const parts = pathParts(path);
      if (parts.length === 0) throw new Error("its name is empty");
      const name = parts.pop();
      let asked = "";
      let folder = "";
      for (const part of parts) {
        asked = asked ? `${asked}/${part}` : part;
        if (!this.folders.has(asked)) this.folders.set(asked, ZipWriter.unused(folder, part, this.files));
        folder = this.folders.get(asked);
        this.folderPaths.add(folder.toLowerCase());
      }
      return ZipWriter.unused(folder, name, this.files, this.folderPaths);
    }

    add(path, blob) {
      if (this.finishing) return Promise.reject(new Error("the zip is already finished"));
      const run = this.queue.then(() => this.write(path, blob));
      this.queue = run.catch(() => {});
      return run;
    }

    async write(path, blob) {
      this.check();
      const used = this.unusedPath(path);
      const nameLength = utf8Length(used);
      if (nameLength > 0xffff) throw new Error("its name is too long for a zip");
      if (this.count >= ZIP_MOST_MEMBERS || this.written + 30 + nameLength + blob.size + 16 > ZIP_LIMIT)
        throw new Error("the zip would pass 4 GiB or 65,535 files, the most the page can write");
      const member = new fflate.ZipPassThrough(used);
      member.mtime = this.mtime;
      this.zip.add(member);
      try {
        this.check();
        const source = fileSource(blob);
        for (let piece; (piece = await source.read()) !== null; ) {
          member.push(piece, false);
          this.check();
        }
        member.push(EMPTY, true);
        this.check();
      } catch (error) {
        this.failure = this.failure || error;
        this.parts = [];
        this.gathered = [];
        throw error;
      }
      this.files.add(used.toLowerCase());
      this.count++;
      return used;
    }

    finish() {
      this.finishing = true;
      const run = this.queue.then(() => {
        this.check();
        this.zip.end();
        this.check();
        this.flush();
        return new Blob(this.parts, { type: "application/zip" });
      });
      this.queue = run.catch(() => {});
      return run;
    }
  }

  return { fileSource, listZip, filesOfDrop, filesOfFolderInput, ZipWriter };
}

if (typeof module !== "undefined") module.exports = upcheatCollection;
