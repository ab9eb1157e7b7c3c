// Every C type of tests/c_programs/values.c through the staged probexdap on
// the virtual probe: each value the adapter shows is compared with s51's
// memory at the same PC, decoded here from the C source's layout and the
// linker's map (never with the adapter's own reader); expanding the array
// of 256 structures reads each XDATA chunk once; values changed through
// one view read back through the others; bad expressions get errors and
// the session goes on.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

// 2 KiB of XDATA: the program keeps 1,055 bytes there.
const MCU = 'KYRAM2';
const SOURCE = path.join(h.SOURCES, 'values.c');
const LINE_STOP = fs.readFileSync(SOURCE, 'utf8').split('\n')
    .findIndex((l) => l.trim() === 'stop_here();') + 1;
const LINE_STOP_HERE = fs.readFileSync(SOURCE, 'utf8').split('\n')
    .findIndex((l) => l.startsWith('void stop_here(void)')) + 1;

// Addresses from the linker's map: "     00000021  _nest   values",
// "D:   00000001  _cells" (XDATA), "C:   00000068  _add"; the file's statics
// from the relocated listing ("      00005A     403 _file_static:").
function mapAddresses() {
  const dir = path.join(h.PROGRAMS, 'values');
  const out = {};
  const map = fs.readFileSync(path.join(dir, 'values.map'), 'utf8');
  for (const m of map.matchAll(/^(?:[A-Z]:)?\s+([0-9A-F]{8})\s+(_\w+|s_\w+)\s/gm))
    out[m[2].replace(/^_/, '')] = parseInt(m[1], 16);
  const listing = fs.readFileSync(path.join(dir, 'values.rst'), 'utf8');
  for (const m of listing.matchAll(/^\s+([0-9A-F]{6})\s+\d+ _(\w+):$/gm))
    if (!(m[2] in out)) out[m[2]] = parseInt(m[1], 16);
  return out;
}

// R0-R7 that an instruction of the listing writes: "mov r7,a", "mov ar6,r4",
// "inc r0", "dec r5", "djnz r7,...", "xch a,r3", "pop ar2".
function writtenRegisters() {
  const listing = fs.readFileSync(path.join(h.PROGRAMS, 'values', 'values.rst'), 'utf8');
  const written = new Set();
  for (const m of listing.matchAll(/\t(?:mov|inc|dec|djnz|pop)\s+a?r([0-7])\b|\txch\s+a,\s*r([0-7])\b/g))
    written.add(`r${m[1] || m[2]}`);
  return written;
}

// Values as a C debugger shows them, from bytes.
const char = (v) => (v >= 0x20 && v < 0x7f ? `${v} '${String.fromCharCode(v)}'` : `${v}`);
const hex = (v, digits) => '0x' + v.toString(16).toUpperCase().padStart(digits, '0');
function float(v) {
  for (let p = 6; p <= 9; ++p) {
    const text = Number(v.toPrecision(p)).toString();
    if (Math.fround(Number(text)) === v) return text;
  }
  return String(v);
}
const TAG = { 0x00: 'x', 0x40: 'i', 0x60: 'p', 0x80: 'c' };

// Every value of the program at the stop, decoded from s51's internal RAM
// and XDATA with the layouts values.c declares.
function expectedValues(ram, x, at) {
  const d = (a, n) => ram.subarray(a, a + n);
  const inner = (a) => `{a = ${char(ram[a])}, b = ${ram.readInt16LE(a + 1)}}`;
  const n = at.nest;
  const generic = (a) => `${TAG[ram[a + 2]]}:${hex(ram.readUInt16LE(a), 4)}`;
  const node = (a) => ({ value: String(x.readInt16LE(a)),
    next: `${TAG[x[a + 4]]}:${hex(x.readUInt16LE(a + 2), 4)}`,
    xnext: `x:${hex(x.readUInt16LE(a + 5), 4)}` });
  const bits = ram.readUInt16LE(at.bits);
  const signed4 = (v) => (v & 8 ? v - 16 : v);
  const cell = (i) => {
    const a = at.cells + 4 * i;
    return { tag: char(x[a]), weight: String(x.readInt16LE(a + 1)), spare: char(x[a + 3]) };
  };
  return {
    globals: {
      nest: `{in = ${inner(n)}, pair = {${inner(n + 3)}, ${inner(n + 6)}}, tail = ${ram.readInt32LE(n + 9)}}`,
      num: `{whole = ${ram.readInt32LE(at.num)}, bytes = {${[...d(at.num, 4)].map(char).join(', ')}}, ` +
           `real = ${float(ram.readFloatLE(at.num))}}`,
      bits: `{low = ${bits & 7}, mid = ${(bits >> 3) & 31}, sign = ${signed4((bits >> 8) & 15)}, ` +
            `high = ${(bits >> 12) & 15}}`,
      temperature: float(ram.readFloatLE(at.temperature)),
      big: ram.readBigInt64LE(at.big).toString(),
      ubig: x.readBigUInt64LE(at.ubig).toString(),
      ok: ram[at.ok] ? 'true' : 'false',
      colour: char(ram[at.colour]),
      // values.c's only __bit: the first of the bit segment.
      flag_bit: String((ram[0x20 + (at.s_BSEG >> 3)] >> (at.s_BSEG & 7)) & 1),
      operation: `c:${hex(ram.readUInt16LE(at.operation), 4)}` +
                 (ram.readUInt16LE(at.operation) === at.add ? ' <add>' : ''),
      gptr_x: generic(at.gptr_x), gptr_d: generic(at.gptr_d), gptr_i: generic(at.gptr_i),
      gptr_p: generic(at.gptr_p), gptr_c: generic(at.gptr_c),
      xptr: `x:${hex(ram.readUInt16LE(at.xptr), 4)}`,
      dptr_to: `d:${hex(ram[at.dptr_to], 4)}`,
      iptr: `i:${hex(ram[at.iptr], 4)}`,
      pptr: `p:${hex(ram[at.pptr], 4)}`,
      cptr: `c:${hex(ram.readUInt16LE(at.cptr), 4)}`,
      xbyte: char(x[at.xbyte]),
      ibyte: char(ram[at.ibyte]),
      pbyte: char(x[at.pbyte]),
      dbyte: char(ram[at.dbyte]),
    },
    nodes: [0, 1, 2].map((i) => node(at.nodes + 7 * i)),
    cell,
    registers: Object.fromEntries([...Array(8).keys()].map((r) => [`r${r}`, hex(ram[r], 2)])),
  };
}

// One probe (a Kyra M2, traced) and one adapter; the program launched and
// stopped where main calls stop_here().
async function atStop(t, body, initialize = undefined) {
  const trace = path.join(h.WORK, `types-${process.pid}-${t.name.length}.trace`);
  fs.rmSync(trace, { force: true });
  const probe = new h.Probe('types', ['--mcu', MCU, '--trace', h.hostPath(trace)]);
  await probe.ready();
  const dc = await h.startAdapter(probe);
  try {
    await dc.initializeRequest(initialize);
    const launched = dc.launchRequest(h.launchArgs('values', { mcu: MCU }));
    await dc.waitForEvent('initialized', h.TIMEOUT * 2);
    await launched;
    const bps = await dc.setBreakpointsRequest({ source: { path: h.hostPath(SOURCE) },
                                                 breakpoints: [{ line: LINE_STOP }] });
    assert.equal(bps.body.breakpoints[0].verified, true);
    const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
    await dc.configurationDoneRequest();
    assert.equal((await stopped).body.reason, 'breakpoint');
    const frames = await h.stack(dc);
    assert.equal(`${frames[0].name}:${frames[0].line}`, `main:${LINE_STOP}`);
    await body(dc, frames, trace);
  } finally {
    await dc.stop();
    assert.equal(await probe.stop(), 0, 'probexsim saw the protocol broken');
  }
}

async function scope(dc, frameId, name) {
  const scopes = await dc.scopesRequest({ frameId });
  const found = scopes.body.scopes.find((s) => s.name === name);
  assert.ok(found, `no scope ${name}`);
  return found.variablesReference;
}

async function children(dc, reference) {
  assert.ok(reference > 0, 'not expandable');
  const vars = await dc.variablesRequest({ variablesReference: reference });
  return Object.fromEntries(vars.body.variables.map((v) => [v.name, v]));
}

const texts = (vars) => Object.fromEntries(Object.entries(vars).map(([k, v]) => [k, v.value]));

async function memory(dc, reference, count) {
  const r = await dc.send('readMemory', { memoryReference: reference, count });
  return Buffer.from(r.body.data, 'base64');
}

async function evaluate(dc, expression, context = 'watch') {
  return (await dc.evaluateRequest({ expression, frameId: 0, context })).body;
}

test('every value shown is what s51 holds at the same PC', async (t) => {
  await atStop(t, async (dc, frames) => {
    const at = mapAddresses();
    const pc = parseInt(frames[0].instructionPointerReference, 16);
    const reference = h.s51At('values', pc, 1, 0x420);
    if (!reference) {
      t.skip('s51 is not installed');
      return;
    }
    const want = expectedValues(reference.iram, reference.xdata, at);
    const globals = await children(dc, await scope(dc, frames[0].id, 'Globals'));
    for (const [name, text] of Object.entries(want.globals))
      assert.equal(globals[name] && globals[name].value, text, name);
    // The file's statics in a group of their own, after the globals.
    const names = Object.keys(globals);
    assert.equal(names[names.length - 1], 'values.c');
    assert.ok(!('file_static' in globals));
    const statics = texts(await children(dc, globals['values.c'].variablesReference));
    assert.deepEqual(statics, { file_static: String(reference.iram.readInt16LE(at.file_static)) });

    // Nested structures, a union, bit-fields: members at their offsets.
    const nest = await children(dc, globals.nest.variablesReference);
    assert.deepEqual(Object.keys(nest), ['in', 'pair', 'tail']);
    const pair = await children(dc, nest.pair.variablesReference);
    const second = texts(await children(dc, pair['[1]'].variablesReference));
    assert.deepEqual(second, { a: char(reference.iram[at.nest + 6]),
                               b: String(reference.iram.readInt16LE(at.nest + 7)) });
    assert.equal(nest.tail.evaluateName, 'nest.tail');
    const bits = texts(await children(dc, globals.bits.variablesReference));
    assert.equal(`{low = ${bits.low}, mid = ${bits.mid}, sign = ${bits.sign}, high = ${bits.high}}`,
                 want.globals.bits);

    // The self-referencing list through both pointer kinds, three links on.
    const nodes = await children(dc, globals.nodes.variablesReference);
    let node = texts(await children(dc, nodes['[0]'].variablesReference));
    assert.deepEqual(node, want.nodes[0]);
    let link = await children(dc, (await children(dc, nodes['[0]'].variablesReference)).next
        .variablesReference);
    for (const i of [1, 2, 0]) {
      assert.deepEqual(texts(link), want.nodes[i], `node ${i} through next`);
      link = await children(dc, link.next.variablesReference);
    }
    const viaX = texts(await children(dc, (await children(dc, nodes['[0]'].variablesReference))
        .xnext.variablesReference));
    assert.deepEqual(viaX, want.nodes[1]);

    // Pointers to a byte open on the byte.
    for (const [pointer, target] of [['gptr_x', 'xbyte'], ['gptr_i', 'ibyte'], ['xptr', 'xbyte'],
                                     ['iptr', 'ibyte'], ['pptr', 'pbyte'], ['gptr_p', 'pbyte'],
                                     ['dptr_to', 'dbyte'], ['gptr_d', 'dbyte']]) {
      const shown = await children(dc, globals[pointer].variablesReference);
      assert.deepEqual(Object.values(shown).map((v) => v.value), [want.globals[target]], pointer);
    }
    // Code pointers are read from the image: the table's bytes.
    const table = await children(dc, globals.cptr.variablesReference);
    assert.deepEqual(Object.values(table).map((v) => v.value), ['7']);

    // The array of 256 structures: groups of 100, each element's members.
    const cells = await children(dc, globals.cells.variablesReference);
    assert.deepEqual(Object.keys(cells), ['[0..99]', '[100..199]', '[200..255]']);
    const last = await children(dc, cells['[200..255]'].variablesReference);
    assert.equal(Object.keys(last).length, 56);
    for (const i of [200, 233, 255])
      assert.deepEqual(texts(await children(dc, last[`[${i}]`].variablesReference)), want.cell(i));
    assert.equal(last['[255]'].evaluateName, 'cells[255]');

    // The registers of bank 0 (values.c selects no other) that the program
    // writes (s51 starts with RAM of its own choosing), and an SFR scope.
    const registers = texts(await children(dc, await scope(dc, frames[0].id, 'Registers')));
    const written = writtenRegisters();
    assert.ok(written.size >= 4, [...written].join());
    for (const name of written) assert.equal(registers[name], want.registers[name], name);
    assert.match(registers.psw, /^0x[0-9A-F]{2}( \([A-Z0-9, ]+\))?$/);
    assert.equal(registers.pc, frames[0].instructionPointerReference);
    const sfrs = texts(await children(dc, await scope(dc, frames[0].id, 'SFR')));
    assert.deepEqual(Object.keys(sfrs), ['P0', 'SP', 'DPL', 'DPH', 'PCON', 'TCON', 'TMOD', 'TL0',
                                         'TL1', 'TH0', 'TH1', 'P1', 'SCON', 'SBUF', 'P2', 'IE',
                                         'P3', 'IP', 'PSW', 'ACC', 'B']);
    assert.equal(sfrs.SP, registers.sp);
    assert.equal(sfrs.ACC, registers.a);
    assert.equal(sfrs.PSW, registers.psw.slice(0, 4));

    // Expressions give the same values.
    const cases = [
      ['nest.pair[1].b', String(reference.iram.readInt16LE(at.nest + 7))],
      ['nodes[0].next->next->value', want.nodes[2].value],
      ['(*nodes[1].xnext).value', want.nodes[2].value],
      ['cells[200].weight + 1', String(Number(want.cell(200).weight) + 1)],
      ['*gptr_c', '7'],
      [`x:${hex(at.xbyte, 4)}`, want.globals.xbyte],
      ['&nodes[1]', `x:${hex(at.nodes + 7, 4)}`],
    ];
    for (const [expression, text] of cases)
      assert.equal((await evaluate(dc, expression)).result, text, expression);
  });
});

test('expanding 256 structures in XDATA reads each 256-byte chunk once', async (t) => {
  await atStop(t, async (dc, frames, trace) => {
    // A fresh stop: in stop_here, called from main.
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'stop_here' }] });
    const hit = dc.waitForEvent('stopped', h.TIMEOUT);
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await hit).body.reason, 'breakpoint');
    const before = fs.readFileSync(trace, 'utf8').length;
    const [frame] = await h.stack(dc);
    assert.equal(frame.line, LINE_STOP_HERE);
    const globals = await children(dc, await scope(dc, frame.id, 'Globals'));
    // Every element of every group, and every element's members.
    let elements = 0;
    for (const group of Object.values(await children(dc, globals.cells.variablesReference))) {
      for (const element of Object.values(await children(dc, group.variablesReference))) {
        await children(dc, element.variablesReference);
        elements++;
      }
    }
    assert.equal(elements, 256);
    // XDATA reads ("command F5:15 ... addr=0x... len=...") by 256-byte chunk.
    const chunks = {};
    const fresh = fs.readFileSync(trace, 'utf8').slice(before);
    for (const m of fresh.matchAll(/command F5:15 param=\w+ addr=0x([0-9a-f]+) len=(\d+)/gi)) {
      const first = parseInt(m[1], 16) >> 8, last = (parseInt(m[1], 16) + Number(m[2]) - 1) >> 8;
      for (let c = first; c <= last; ++c) chunks[c] = (chunks[c] || 0) + 1;
    }
    t.diagnostic(`XDATA reads by chunk: ${JSON.stringify(chunks)}`);
    // cells spans x:0x0001-0x0400: chunks 0 to 4, each read once.
    assert.deepEqual(chunks, { 0: 1, 1: 1, 2: 1, 3: 1, 4: 1 });
  });
});

test('setVariable, setExpression and writeMemory: every view agrees afterwards', async (t) => {
  await atStop(t, async (dc, frames) => {
    const at = mapAddresses();
    const globalsRef = await scope(dc, frames[0].id, 'Globals');
    const set = async (reference, name, value) =>
      (await dc.send('setVariable', { variablesReference: reference, name, value })).body;
    const setExpression = async (expression, value) =>
      (await dc.send('setExpression', { expression, value, frameId: frames[0].id })).body;

    // A client that refreshes on request hears of every write.
    const memoryEvent = dc.waitForEvent('memory', h.TIMEOUT);
    const invalidated = dc.waitForEvent('invalidated', h.TIMEOUT);
    await dc.send('writeMemory', { memoryReference: `x:${hex(at.xbyte, 4)}`,
                                   data: Buffer.from([0xA5]).toString('base64') });
    assert.deepEqual((await memoryEvent).body,
                     { memoryReference: `x:${hex(at.xbyte, 4)}`, offset: 0, count: 1 });
    assert.deepEqual((await invalidated).body.areas, ['variables']);

    // A float in DATA, through the Globals scope; memory holds its IEEE bytes.
    assert.equal((await set(globalsRef, 'temperature', '2.5')).value, '2.5');
    assert.equal((await memory(dc, `d:${hex(at.temperature, 2)}`, 4)).readFloatLE(), 2.5);
    // A member of a nested structure, through its parent's reference.
    const nest = await children(dc, (await children(dc, globalsRef)).nest.variablesReference);
    assert.equal((await set(nest.in.variablesReference, 'b', '-7')).value, '-7');
    assert.equal((await memory(dc, `d:${hex(at.nest + 1, 2)}`, 2)).readInt16LE(), -7);
    // A bit-field leaves its neighbours alone.
    const bitsRef = (await children(dc, globalsRef)).bits.variablesReference;
    const bitsBefore = texts(await children(dc, bitsRef));
    assert.equal((await set(bitsRef, 'sign', '5')).value, '5');
    assert.deepEqual(texts(await children(dc, bitsRef)), { ...bitsBefore, sign: '5' });
    assert.equal((await memory(dc, `d:${hex(at.bits + 1, 2)}`, 1))[0] & 15, 5);
    // A registers: the Registers scope, the SFR scope and memory agree.
    const registersRef = await scope(dc, frames[0].id, 'Registers');
    assert.equal((await set(registersRef, 'r3', '0x42')).value, '0x42');
    assert.equal((await memory(dc, 'i:0x03', 1))[0], 0x42); // bank 0
    assert.equal((await evaluate(dc, 'r3')).result, '0x42');
    assert.equal((await set(registersRef, 'b', '0x99')).value, '0x99');
    const sfrRef = await scope(dc, frames[0].id, 'SFR');
    assert.equal(texts(await children(dc, sfrRef)).B, '0x99');
    assert.equal((await memory(dc, 'd:0xF0', 1))[0], 0x99);
    assert.equal((await set(sfrRef, 'DPH', '0x12')).value, '0x12');
    assert.match(texts(await children(dc, registersRef)).dptr, /^0x12[0-9A-F]{2}$/);
    // The PC set to where it is: the stack is still read from there.
    assert.equal((await set(registersRef, 'pc', frames[0].instructionPointerReference)).value,
                 frames[0].instructionPointerReference);
    assert.equal((await h.stack(dc))[0].line, LINE_STOP);

    // Expressions that name memory.
    assert.equal((await setExpression('cells[3].weight', '1234')).value, '1234');
    assert.equal((await memory(dc, `x:${hex(at.cells + 13, 4)}`, 2)).readInt16LE(), 1234);
    assert.equal((await setExpression(`x:${hex(at.xbyte, 4)}`, '0x11')).value, '17');
    assert.equal((await evaluate(dc, 'xbyte')).result, '17');
    assert.equal((await setExpression('xptr', `x:${hex(at.cells, 4)}`)).value,
                 `x:${hex(at.cells, 4)}`);
    assert.equal((await evaluate(dc, '*xptr')).result, '0'); // cells[0].tag
    assert.equal((await setExpression('flag_bit', '0')).value, '0');
    assert.equal((await memory(dc, `d:${hex(0x20 + (at.s_BSEG >> 3), 2)}`, 1))[0] &
                 (1 << (at.s_BSEG & 7)), 0);

    // writeMemory, then the variables over those bytes.
    const written = await dc.send('writeMemory', { memoryReference: `x:${hex(at.xbyte, 4)}`,
                                                   data: Buffer.from([0x22]).toString('base64') });
    assert.equal(written.body.bytesWritten, 1);
    assert.equal((await evaluate(dc, 'xbyte')).result, '34 \'"\'');
    assert.equal((await evaluate(dc, '*gptr_x')).result, '34 \'"\'');
    await dc.send('writeMemory', { memoryReference: `d:${hex(at.big, 2)}`,
                                   data: Buffer.alloc(8, 0xFF).toString('base64') });
    assert.equal(texts(await children(dc, globalsRef)).big, '-1');

    // Beyond the chip's 2 KiB of XDATA nothing holds a write: that is an error.
    await assert.rejects(dc.send('writeMemory', { memoryReference: 'x:0x1000',
                                                  data: Buffer.from([0x12]).toString('base64') }),
                         /the write to x:0x1000 did not hold: the target reads 0xFF there/);
    await assert.rejects(setExpression('x:0x1001', '0x34'),
                         /did not hold: the target reads 0xFF there/);
    // Code memory is not writable in debug mode.
    await assert.rejects(dc.send('writeMemory', { memoryReference: 'c:0x0000',
                                                  data: Buffer.from([0]).toString('base64') }),
                         /code memory is not writable in debug mode/);
    await assert.rejects(setExpression('*cptr', '1'), /code memory is not writable in debug mode/);

    // What was written survives a run: into stop_here, the same values.
    assert.equal((await h.stepAndWait(dc, 'stepIn')).body.reason, 'step');
    assert.equal((await h.stack(dc))[0].line, LINE_STOP_HERE);
    assert.equal((await evaluate(dc, 'nest.in.b')).result, '-7');
    assert.equal((await evaluate(dc, 'cells[3].weight')).result, '1234');
    assert.equal((await evaluate(dc, 'temperature')).result, '2.5');
  }, { adapterID: 'probexdap', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path',
       supportsInvalidatedEvent: true, supportsMemoryEvent: true });
});

test('bad expressions are answered with errors and the session goes on', async (t) => {
  await atStop(t, async (dc, frames) => {
    const cases = [
      ['cnt', /no symbol 'cnt' in this frame/],
      ['&r2', /cannot take the address of a register variable/],
      ['&flag_bit', /cannot take the address of a bit/],
      ['nest.', /syntax error at column 6: expected a member name/],
      ['nest.pair[1', /syntax error at column 12: expected '\]'/],
      ['1 / 0', /division by zero/],
      ['*big', /cannot dereference 'long long', which is not a pointer/],
      ['cells[256]', /index 256 is outside the array/],
      ['nest.nosuch', /struct outer has no member 'nosuch'/],
      ['x:0x10000', /outside the space/],
    ];
    for (const [expression, message] of cases) {
      for (const context of ['watch', 'hover', 'repl'])
        await assert.rejects(dc.evaluateRequest({ expression, frameId: frames[0].id, context }),
                             message, `${expression} (${context})`);
      // The session answers the next request as before.
      assert.equal((await evaluate(dc, 'nest.in.a')).result, '78 \'N\'');
    }
    await assert.rejects(dc.send('setExpression', { expression: 'nest.in.a + 1', value: '2',
                                                    frameId: frames[0].id }),
                         /names no variable, memory or register/);
    await assert.rejects(dc.send('setVariable', { variablesReference: 1, name: 'nosuch',
                                                  value: '1' }), /no variable 'nosuch' here/);
    await assert.rejects(dc.send('setVariable', { variablesReference: 1, name: 'big',
                                                  value: '1 +' }), /syntax error at column 4/);
    await assert.rejects(dc.send('variables', { variablesReference: 99999 }),
                         /no variables with reference 99999/);
    // An expandable result has a reference of its own.
    const nodes = await evaluate(dc, 'nodes');
    assert.ok(nodes.variablesReference > 0);
    assert.deepEqual(Object.keys(await children(dc, nodes.variablesReference)),
                     ['[0]', '[1]', '[2]']);
    assert.equal((await evaluate(dc, 'nodes[0].next->next->value', 'hover')).result, '30');
  });
});
