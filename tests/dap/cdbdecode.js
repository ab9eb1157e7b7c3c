// What the frame and banking tests decode on their own, without the
// adapter's reader: where SDCC put a function's parameters and locals (the
// .cdb's S: and L: records), their values from raw memory (s51's), the
// lines of a C file by their text, and Intel HEX images.
'use strict';
const fs = require('node:fs');

// The line of `file` that holds `text`, from 1.
function lineOf(file, text) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const index = lines.findIndex((l) => l.includes(text));
  if (index < 0) throw new Error(`${file} has no line with ${text}`);
  return index + 1;
}

// The locals of `func` as the .cdb records them: name, size, signedness,
// element count (arrays), space letter, registers, stack offset, address.
function localsOf(cdbText, func) {
  const locals = new Map();
  const symbol = /^S:L([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)\$([A-Za-z0-9_]+)\$[0-9_]+\$\d+\(\{(\d+)\}([^)]*)\),(\w),(-?\d+),(-?\d+)(?:,\[([^\]]*)\])?/;
  for (const line of cdbText.split(/\r?\n/)) {
    const m = symbol.exec(line);
    if (!m || m[2] !== func) continue;
    const [chain, space] = [m[5], m[6]];
    const base = /S([CIL]):([US])$/.exec(chain);
    const array = /^DA(\d+)d,/.exec(chain);
    const elementSize = { C: 1, I: 2, L: 4 }[base[1]];
    locals.set(m[3], {
      name: m[3], size: Number(m[4]), elementSize, signed: base[2] === 'S',
      count: array ? Number(array[1]) : 0, space,
      stackOffset: space === 'B' ? Number(m[8]) : 0,
      registers: m[9] !== undefined ? m[9].split(',').filter((r) => r) : [],
      address: undefined,
    });
  }
  const address = /^L:L[A-Za-z0-9_]+\.([A-Za-z0-9_]+)\$([A-Za-z0-9_]+)\$[0-9_]+\$\d+:([0-9A-F]+)$/;
  for (const line of cdbText.split(/\r?\n/)) {
    const m = address.exec(line);
    if (m && m[1] === func && locals.has(m[2])) locals.get(m[2]).address = parseInt(m[3], 16);
  }
  return locals;
}

// A map symbol's value ("     0000000A  _bp", "C:   00000092  _Twice").
function mapSymbol(mapText, name) {
  const m = new RegExp(`^(?:[A-Z]:)?\\s+([0-9A-F]{8})\\s+${name}\\s`, 'm').exec(mapText);
  return m ? parseInt(m[1], 16) : undefined;
}

// A local's value from raw memory, formatted as C shows it (decimal, arrays
// as {a, b}); null where the record gives no place to read. `memory`:
// iram (256 bytes, register bank 0 in use) and xdata; `bp` the frame's _bp.
function valueOf(local, memory, bp) {
  let bytes;
  if (local.space === 'R') {
    if (local.registers.length === 0) return null;
    bytes = local.registers.map((r) => memory.iram[Number(r.slice(1))]);
  } else if (local.space === 'B') {
    const at = (bp + local.stackOffset) & 0xff;
    bytes = [...memory.iram.subarray(at, at + local.size)];
  } else if (local.address === undefined) {
    return null;
  } else if (local.space === 'E' || local.space === 'G') {
    bytes = [...memory.iram.subarray(local.address, local.address + local.size)];
  } else if (local.space === 'F' || local.space === 'P') {
    bytes = [...memory.xdata.subarray(local.address, local.address + local.size)];
  } else {
    return null;
  }
  const number = (at) => {
    const raw = Buffer.from(bytes.slice(at, at + local.elementSize));
    const read = { 1: ['readUInt8', 'readInt8'], 2: ['readUInt16LE', 'readInt16LE'],
                   4: ['readUInt32LE', 'readInt32LE'] }[local.elementSize][local.signed ? 1 : 0];
    return String(raw[read](0));
  };
  if (!local.count) return number(0);
  const items = [];
  for (let i = 0; i < local.count; ++i) items.push(number(i * local.elementSize));
  return `{${items.join(', ')}}`;
}

// Intel HEX records into a sparse image: address -> byte.
function readHex(file) {
  const image = new Map();
  let upper = 0;
  for (const line of fs.readFileSync(file, 'utf8').split(/\r?\n/)) {
    if (!line.startsWith(':')) continue;
    const bytes = Buffer.from(line.slice(1), 'hex');
    const [count, type] = [bytes[0], bytes[3]];
    const offset = bytes.readUInt16BE(1);
    if (type === 0)
      for (let i = 0; i < count; ++i) image.set(upper + offset + i, bytes[4 + i]);
    else if (type === 4) upper = bytes.readUInt16BE(4) << 16;
  }
  return image;
}

function writeHex(file, image) {
  const record = (type, offset, data) => {
    const body = Buffer.from([data.length, offset >> 8, offset & 0xff, type, ...data]);
    const sum = (0x100 - (body.reduce((a, b) => a + b, 0) & 0xff)) & 0xff;
    return ':' + Buffer.concat([body, Buffer.from([sum])]).toString('hex').toUpperCase();
  };
  const lines = [];
  const addresses = [...image.keys()].sort((a, b) => a - b);
  let upper = -1;
  for (let i = 0; i < addresses.length;) {
    const start = addresses[i];
    if (start >> 16 !== upper) {
      upper = start >> 16;
      lines.push(record(4, 0, [upper >> 8, upper & 0xff]));
    }
    const data = [image.get(start)];
    let j = i + 1;
    while (j < addresses.length && data.length < 16 && addresses[j] === start + data.length &&
           addresses[j] >> 16 === upper)
      data.push(image.get(addresses[j++]));
    lines.push(record(0, start & 0xffff, data));
    i = j;
  }
  lines.push(':00000001FF');
  fs.writeFileSync(file, lines.join('\n') + '\n');
}

module.exports = { lineOf, localsOf, mapSymbol, valueOf, readHex, writeHex };
