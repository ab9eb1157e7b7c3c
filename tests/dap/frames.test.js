// Frames beyond plain calls, end to end: a reentrant recursion (its
// parameters and locals on the stack through _bp), a caller's register
// variables where it saved them, an interrupt handler over the code it
// interrupted, and one program in every memory model. Every value shown is
// checked against C's own arithmetic and against s51's memory at the same
// PC, decoded here from the .cdb's records (tests/c_programs/frames.c and
// models.c).
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');
const cdb = require('./cdbdecode.js');

const FRAMES_C = path.join(h.SOURCES, 'frames.c');
const LINE = {
  walkBottom: cdb.lineOf(FRAMES_C, 'return here[0];'),
  mixBody: cdb.lineOf(FRAMES_C, 'return (unsigned char)(a ^ b);'),
  keepCall: cdb.lineOf(FRAMES_C, 'unsigned int z = mix(x, y);'),
  keepReturn: cdb.lineOf(FRAMES_C, 'return z + y + x;'),
  scaleBody: cdb.lineOf(FRAMES_C, 'unsigned char tripled = v * 3;'),
  isrCall: cdb.lineOf(FRAMES_C, 'scaled = scale(ticks);'),
  isrEnd: cdb.lineOf(FRAMES_C, 'scaled = scale(ticks);') + 1,
  mainWalk: cdb.lineOf(FRAMES_C, 'results[1] = walk(3, 10);'),
  mainKeep: cdb.lineOf(FRAMES_C, 'results[0] = keep(5);'),
  loop: [cdb.lineOf(FRAMES_C, 'for (;;) {'), cdb.lineOf(FRAMES_C, 'round = round + 1;'),
         cdb.lineOf(FRAMES_C, 'results[2] = round;')],
};

// Launch with breakpoints on `lines` of `source`; the first stop.
async function launch(dc, args, source, lines) {
  await dc.initializeRequest();
  const launched = dc.launchRequest(args);
  await dc.waitForEvent('initialized', h.TIMEOUT * 2);
  await launched;
  const bps = await dc.setBreakpointsRequest({ source: { path: h.hostPath(source) },
                                               breakpoints: lines.map((line) => ({ line })) });
  assert.ok(bps.body.breakpoints.every((b) => b.verified), JSON.stringify(bps.body));
  const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
  await dc.configurationDoneRequest();
  return stopped;
}

async function readIram(dc, count) {
  const r = await dc.send('readMemory', { memoryReference: 'i:0x00', count });
  return Buffer.from(r.body.data, 'base64');
}

async function register(dc, name) {
  return Number((await dc.evaluateRequest({ expression: name, frameId: 0 })).body.result);
}

const framesCdb = () => fs.readFileSync(path.join(h.PROGRAMS, 'frames', 'frames.cdb'), 'utf8');

test('a reentrant recursion shows each activation\'s parameters and locals', async (t) => {
  await h.session(t, async (dc) => {
    const stopped = await launch(dc, h.launchArgs('frames'), FRAMES_C, [LINE.walkBottom]);
    assert.equal(stopped.body.reason, 'breakpoint');
    const frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`walk:${LINE.walkBottom}`, ...Array(3).fill(
      `walk:${LINE.walkBottom + 1}`), `main:${LINE.mainWalk}`]);
    // walk(3, 10) calls walk(2, 19), walk(1, 25), walk(0, 28): what C computes.
    const expected = [[0, 28], [1, 25], [2, 19], [3, 10]].map(([depth, acc]) => ({
      depth: String(depth), acc: String(acc),
      here: `{${acc + depth}, ${depth * 2}}`,
    }));
    const shown = [];
    for (let i = 0; i < 4; ++i) {
      const locals = await h.variables(dc, frames[i].id, 'Locals');
      shown.push(locals);
      assert.deepEqual({ depth: locals.depth, acc: locals.acc, here: locals.here }, expected[i],
                       `frame ${i}`);
    }
    const depth = await dc.evaluateRequest({ expression: 'depth', frameId: frames[2].id });
    assert.equal(depth.body.result, '2');
    // main's round lives in a register main did not save around the call:
    // not shown rather than shown wrong.
    const main = await h.variables(dc, frames[4].id, 'Locals');
    assert.match(main.round, /not available/);

    // s51 at the same PC: the same internal RAM, and each activation's
    // values where the .cdb puts them relative to its own _bp (each _bp
    // saved at the one above it).
    const reference = h.s51At('frames', parseInt(frames[0].instructionPointerReference, 16), 1, 8);
    if (!reference) return t.diagnostic('s51 missing: the values are not compared with it');
    const sp = await register(dc, 'sp');
    assert.deepEqual([...await readIram(dc, sp + 1)], [...reference.iram.subarray(0, sp + 1)]);
    const locals = cdb.localsOf(framesCdb(), 'walk');
    const bpAddress = cdb.mapSymbol(fs.readFileSync(path.join(h.PROGRAMS, 'frames', 'frames.map'),
                                                    'utf8'), '_bp');
    let bp = reference.iram[bpAddress];
    for (let i = 0; i < 4; ++i) {
      for (const name of ['depth', 'acc', 'here'])
        assert.equal(shown[i][name], cdb.valueOf(locals.get(name), reference, bp),
                     `frame ${i}: ${name}`);
      bp = reference.iram[bp];
    }
  });
});

test('a caller\'s register variables are read where it saved them around the call',
     async (t) => {
  await h.session(t, async (dc) => {
    await launch(dc, h.launchArgs('frames'), FRAMES_C, [LINE.mixBody]);
    const frames = await h.stack(dc);
    assert.deepEqual(h.where(frames), [`mix:${LINE.mixBody}`, `keep:${LINE.keepCall}`,
                                       `main:${LINE.mainKeep}`]);
    // keep(5): x = 5 and y = 12 live across the call, pushed before it; z
    // is assigned after it and its registers were not saved.
    const keep = await h.variables(dc, frames[1].id, 'Locals');
    assert.equal(keep.x, '5');
    assert.equal(keep.y, '12');
    assert.match(keep.z, /not available/);
    const reference = h.s51At('frames', parseInt(frames[0].instructionPointerReference, 16), 1, 8);
    if (reference) {
      const sp = await register(dc, 'sp');
      assert.deepEqual([...await readIram(dc, sp + 1)], [...reference.iram.subarray(0, sp + 1)]);
    } else {
      t.diagnostic('s51 missing: the stack is not compared with it');
    }
    // Back in keep, x and y are its live registers again, with the same values.
    assert.equal((await h.stepAndWait(dc, 'stepOut')).body.reason, 'step');
    const after = await h.stack(dc);
    assert.deepEqual(h.where(after), [`keep:${LINE.keepReturn}`, `main:${LINE.mainKeep}`]);
    const live = await h.variables(dc, after[0].id, 'Locals');
    assert.deepEqual([live.x, live.y, live.z], ['5', '12', String(5 ^ 12)]);
  });
});

// Out of the handler by `last` (stepOut, or next on its closing line):
// both end where the interrupted code goes on.
for (const last of ['stepOut', 'next']) {
  test(`an interrupt handler's stack has the interrupted code below it; ${last} returns there`,
       async (t) => {
    await h.session(t, async (dc) => {
      const stopped = await launch(dc, h.launchArgs('frames'), FRAMES_C, [LINE.scaleBody]);
      assert.equal(stopped.body.reason, 'breakpoint');
      const frames = await h.stack(dc);
      assert.deepEqual(h.where(frames).slice(0, 2), [`scale:${LINE.scaleBody}`,
                                                     `timer0_isr:${LINE.isrCall}`]);
      assert.equal(frames.length, 3, h.where(frames).join(' '));
      assert.equal(frames[2].name, 'main');
      assert.ok(LINE.loop.includes(frames[2].line), h.where(frames).join(' '));
      // The handler pushed 14 bytes (bits, A, B, DPL, DPH, R7-R0, PSW) above
      // the interrupted address, and its call 2 more: the address and main's
      // round (R7, the sixth push) are where that layout says.
      const sp = await register(dc, 'sp');
      const iram = await readIram(dc, sp + 1);
      const slot = sp - 2 - 14 - 1;
      assert.equal(parseInt(frames[2].instructionPointerReference, 16), iram.readUInt16LE(slot));
      const round = await dc.evaluateRequest({ expression: 'round', frameId: frames[2].id });
      assert.equal(round.body.result, String(iram[slot + 1 + 6]));

      assert.equal((await h.stepAndWait(dc, 'stepOut')).body.reason, 'step');
      assert.deepEqual(h.where(await h.stack(dc)),
                       [`timer0_isr:${LINE.isrEnd}`, `main:${frames[2].line}`]);
      await dc.setBreakpointsRequest({ source: { path: h.hostPath(FRAMES_C) }, breakpoints: [] });
      assert.equal((await h.stepAndWait(dc, last)).body.reason, 'step');
      const back = await h.stack(dc);
      assert.deepEqual(h.where(back), [`main:${frames[2].line}`]);
      assert.equal(back[0].instructionPointerReference, frames[2].instructionPointerReference);
      const now = await dc.evaluateRequest({ expression: 'round', frameId: back[0].id });
      assert.equal(now.body.result, round.body.result);
    });
  });
}

// models.c in each model: where SDCC put each local, and its value there.
// (The small model's DATA locals come without types in SDCC's records: the
// calls.c tests cover that model.)
const MODELS = [
  { name: 'models_medium', spaces: ['P', 'R'] },
  { name: 'models_large', spaces: ['F'] },
  { name: 'models_stack_auto', spaces: ['B', 'R'] },
];
// accumulate(4, 300, 100000) at its return: what C computed.
const MODEL_VALUES = { count: '4', step: '300', start: '100000', total: '101200',
                       pair: '{4, 600}', i: '4' };

for (const model of MODELS) {
  test(`parameters and locals in the ${model.name.slice(7)} model`, async (t) => {
    await h.session(t, async (dc) => {
      const dir = path.join(h.PROGRAMS, model.name);
      const source = path.join(dir, model.name + '.c');
      const line = cdb.lineOf(source, 'return total + pair[1];');
      await launch(dc, { ...h.launchArgs(model.name), sourceDirs: [h.hostPath(dir)] }, source,
                   [line]);
      const frames = await h.stack(dc);
      assert.deepEqual(h.where(frames), [`accumulate:${line}`, `main:${line + 4}`]);
      const shown = await h.variables(dc, frames[0].id, 'Locals');
      const locals = cdb.localsOf(fs.readFileSync(path.join(dir, model.name + '.cdb'), 'utf8'),
                                  'accumulate');
      assert.deepEqual([...new Set([...locals.values()].map((l) => l.space))].sort(),
                       [...model.spaces].sort(), 'the model puts its locals elsewhere');
      const reference = h.s51At(model.name, parseInt(frames[0].instructionPointerReference, 16),
                                1, 0x100);
      if (!reference) t.diagnostic('s51 missing: the values are not compared with it');
      const bp = reference ? reference.iram[cdb.mapSymbol(
          fs.readFileSync(path.join(dir, model.name + '.map'), 'utf8'), '_bp')] : 0;
      for (const [name, local] of locals) {
        // A local in memory holds what C computed; one in registers may have
        // been reused by then, s51 says what they hold.
        const inMemory = local.space !== 'R';
        if (inMemory && local.address === undefined && local.space !== 'B') {
          assert.match(shown[name], /not available/, `${name} has no address`);
          continue;
        }
        if (inMemory) assert.equal(shown[name], MODEL_VALUES[name], name);
        if (reference) assert.equal(shown[name], cdb.valueOf(local, reference, bp), `${name} (s51)`);
      }
    });
  });
}
