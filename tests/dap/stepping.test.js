// How probexdap steps by line: to the line's exits with temporary hardware
// breakpoints, not instruction by instruction. The probe's trace shows the
// driver's commands: F5:05 is a single step, F5:06 a run.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

const CALLS = () => ({ path: h.hostPath(path.join(h.SOURCES, 'calls.c')) });

// The driver's commands a request sent, from the probe's trace.
class Trace {
  constructor(file) {
    this.file = file;
    this.offset = 0;
  }

  // Counts of the step and run commands since the last call.
  take() {
    const text = fs.readFileSync(this.file, 'utf8');
    const fresh = text.slice(this.offset);
    this.offset = text.length;
    const count = (code) => (fresh.match(new RegExp(`command F5:${code}\\b`, 'g')) || []).length;
    return { steps: count('05'), runs: count('06') };
  }
}

async function traced(t, body) {
  const file = path.join(h.WORK, `stepping-${process.pid}-${t.name.length}.trace`);
  fs.rmSync(file, { force: true });
  const probe = new h.Probe('stepping', ['--trace', h.hostPath(file)]);
  await probe.ready();
  const dc = await h.startAdapter(probe);
  try {
    await body(dc, new Trace(file));
  } finally {
    await dc.stop();
    assert.equal(await probe.stop(), 0, 'probexsim saw the protocol broken');
  }
}

test('next over a line with a call runs to the next line, with no single steps', async (t) => {
  await traced(t, async (dc, trace) => {
    const { stopped } = await h.launchWith(dc, h.launchArgs('calls'), [51]);
    assert.equal(stopped.body.reason, 'breakpoint');
    await dc.setBreakpointsRequest({ source: CALLS(), breakpoints: [] });
    trace.take();
    // main:51 calls middle, which calls factorial, add and the recursive
    // countdown: some hundred instructions on the line and below it.
    const cases = [
      ['next', ['main:52']],
      ['next', ['main:53']],
      ['next', ['main:50']], // the loop's i++ and test
      ['next', ['main:51']],
      ['stepIn', ['middle:40', 'main:51']],
      ['next', ['middle:41', 'main:51']],
      ['stepIn', ['add:16', 'middle:41', 'main:51']],
      ['stepOut', ['middle:42', 'main:51']],
      ['stepOut', ['main:52']],
    ];
    for (const [request, expected] of cases) {
      const event = await h.stepAndWait(dc, request);
      assert.equal(event.body.reason, 'step', request);
      assert.deepEqual(h.where(await h.stack(dc)), expected, `after ${request}`);
      const { steps, runs } = trace.take();
      t.diagnostic(`${request} to ${expected[0]}: ${steps} steps, ${runs} runs`);
      // At most the one instruction that leaves a line is stepped.
      assert.ok(steps <= 1, `${request} to ${expected[0]} sent ${steps} single steps`);
      assert.ok(steps + runs >= 1);
    }
  });
});

test('with one slot free, a line with two exits is run to its branch and stepped from there',
     async (t) => {
  await traced(t, async (dc, trace) => {
    // factorial:22 "if (n <= 1)" leaves to line 23 or 24; the user's three
    // breakpoints leave KYRAM1's fourth slot only.
    const { bps, stopped } = await h.launchWith(dc, h.launchArgs('calls'), [22, 56, 57]);
    assert.deepEqual(bps.body.breakpoints.map((b) => b.verified), [true, true, true]);
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(h.where(await h.stack(dc)), ['factorial:22', 'middle:40', 'main:51']);
    trace.take();
    const event = await h.stepAndWait(dc, 'next');
    assert.equal(event.body.reason, 'step');
    // factorial(1): n <= 1.
    assert.deepEqual(h.where(await h.stack(dc)), ['factorial:23', 'middle:40', 'main:51']);
    const { steps, runs } = trace.take();
    t.diagnostic(`${steps} steps, ${runs} runs`);
    assert.ok(steps <= 1, `${steps} single steps`);
    // The next pass (factorial(2)) takes the other exit.
    const again = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await again).body.reason, 'breakpoint');
    assert.equal((await h.stepAndWait(dc, 'next')).body.reason, 'step');
    assert.deepEqual(h.where(await h.stack(dc)), ['factorial:24', 'middle:40', 'main:51']);
  });
});
