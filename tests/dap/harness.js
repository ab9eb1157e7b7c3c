// What every probexdap test needs: the staged virtual probe with a fresh chip,
// the staged adapter under the DAP client test support (natively, or under
// Wine for the Windows build), and the compiled test program.
//
// Environment (set by the CTest registration):
//   PROBEX_STAGE      the staged tree (probexdap, probexsim, Vantor8051, KYRA_ICE)
//   DAP_PROGRAMS      the folder of the compiled C programs (calls/calls.ihx ...)
//   PROBEX_WINE_RUN   the Wine wrapper for the Windows build; unset natively
//   DAP_WORK          a folder for state files and logs
'use strict';
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
let DebugClient;
try {
  ({ DebugClient } = require('@vscode/debugadapter-testsupport'));
} catch (e) {
  throw new Error('the DAP client test support is not installed: run scripts/setup.sh ' +
                  '(npm ci in tests/dap)\n' + e.message);
}

const STAGE = process.env.PROBEX_STAGE;
const PROGRAMS = process.env.DAP_PROGRAMS;
// The C sources; the build compiles them from here into PROGRAMS.
const SOURCES = path.join(__dirname, '..', 'c_programs');
const WINE = process.env.PROBEX_WINE_RUN || '';
const WORK = process.env.DAP_WORK || fs.mkdtempSync('/tmp/probexdap-');
fs.mkdirSync(WORK, { recursive: true });
const MCU = 'KYRAM1'; // 4 hardware breakpoints; the programs keep XDATA below 0x100
const TIMEOUT = WINE ? 60000 : 20000;

function hostPath(p) {
  return WINE ? 'Z:' + path.resolve(p).replace(/\//g, '\\') : p;
}

function program(name) {
  return path.join(PROGRAMS, name, name + '.ihx');
}

function exe(name) {
  return path.join(STAGE, name + (WINE ? '.exe' : ''));
}

let probeCount = 0;

// The staged probexsim with a fresh chip; stop() ends it through its quit file.
// `extra`: more probexsim options (--usb-timing, --trace FILE); `mcu` the
// simulated chip.
class Probe {
  constructor(tag, extra = [], mcu = MCU) {
    this.tag = `${tag}-${process.pid}-${probeCount++}`;
    this.quit = path.join(WORK, this.tag + '.quit');
    this.log = path.join(WORK, this.tag + '.log');
    const state = path.join(WORK, this.tag + '.state');
    for (const f of [this.quit, this.log, state]) fs.rmSync(f, { force: true });
    this.endpoint = WINE ? `\\\\.\\pipe\\probex-${this.tag}-vid_1d7f&pid_0002`
                         : `/tmp/probex/${this.tag}-vid_1d7f&pid_0002`;
    const args = ['--mcu', mcu, '--state', hostPath(state), '--endpoint', this.endpoint,
                  '--quit-file', hostPath(this.quit), '--cpu-hz', '12000000', '--strict', ...extra];
    const out = fs.openSync(this.log, 'w');
    this.process = WINE ? cp.spawn(WINE, [exe('probexsim'), ...args], { stdio: ['ignore', out, out] })
                        : cp.spawn(exe('probexsim'), args, { stdio: ['ignore', out, out] });
    this.exited = new Promise((resolve) => this.process.on('exit', (code) => resolve(code)));
  }

  async ready() {
    const deadline = Date.now() + TIMEOUT * 2;
    while (Date.now() < deadline) {
      if (fs.readFileSync(this.log, 'utf8').includes('probexsim: ready at')) return;
      if (this.process.exitCode !== null) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('probexsim did not start: ' + fs.readFileSync(this.log, 'utf8'));
  }

  // Ends the probe; its exit status (0 unless the host broke the protocol).
  async stop() {
    fs.writeFileSync(this.quit, 'quit\n');
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 30000);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

// The adapter, pointed at one probe. Records every message it sends, so tests
// can see responses to requests the client did not make (malformed input).
function startAdapter(probe) {
  const env = { ...process.env, PROBEX_MSGBOX_LOG: path.join(WORK, 'boxes.log') };
  if (probe) env.PROBEX_VIRTUAL = probe.endpoint;
  else delete env.PROBEX_VIRTUAL;
  const dc = WINE ? new DebugClient(WINE, exe('probexdap'), 'probexdap', { env, cwd: WORK }, true)
                  : new DebugClient(exe('probexdap'), '--stdio', 'probexdap', { env, cwd: WORK }, true);
  dc.defaultTimeout = TIMEOUT;
  dc.received = [];
  const dispatch = dc.dispatch.bind(dc);
  dc.dispatch = (body) => {
    dc.received.push(JSON.parse(body));
    dispatch(body);
  };
  return dc.start().then(() => dc);
}

// The adapter serving one client on the loopback address (--port 0): the
// client connects to the port it prints.
async function startAdapterOnPort(probe) {
  const env = { ...process.env, PROBEX_MSGBOX_LOG: path.join(WORK, 'boxes.log') };
  if (probe) env.PROBEX_VIRTUAL = probe.endpoint;
  const args = ['--port', '0'];
  const child = WINE ? cp.spawn(WINE, [exe('probexdap'), ...args], { env, cwd: WORK })
                     : cp.spawn(exe('probexdap'), args, { env, cwd: WORK });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const port = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('no port: ' + text)), TIMEOUT);
    child.stderr.on('data', (data) => {
      text += data;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
  });
  const dc = new DebugClient('unused', 'unused', 'probexdap');
  await dc.start(port);
  return { dc, child };
}

// ucsim's s51 run on the same program to the `hits`-th stop at `address`:
// its internal RAM and the first bytes of XDATA there. Null without s51.
function s51At(name, address, hits, xdataBytes) {
  const commands = `break 0x${address.toString(16)}\n` + 'run\n'.repeat(hits) +
      'dump /i iram 0 0xff 16\n' + `dump /i xram 0 0x${(xdataBytes - 1).toString(16)} 16\n` +
      'quit\n';
  const done = cp.spawnSync('s51', ['-b', '-t', '8052', '-c', '-', program(name)],
                            { input: commands, encoding: 'utf8', timeout: 60000 });
  if (done.error && done.error.code === 'ENOENT') return null;
  const stops = (done.stdout.match(/Stop at 0x0*([0-9a-f]+)/gi) || []).length;
  assert.equal(stops, hits, 's51 did not stop as often as asked:\n' + done.stdout.slice(-2000));
  const parts = done.stdout.split(':00000001FF');
  const bytes = (text, size) => {
    const out = Buffer.alloc(size);
    for (const line of text.split(/\r?\n/)) {
      // A record may follow the prompt ("0> :20000000...").
      const m = /:([0-9A-F]{2})([0-9A-F]{4})00([0-9A-F]*)$/i.exec(line.trim());
      if (!m) continue;
      const data = Buffer.from(m[3], 'hex').subarray(0, parseInt(m[1], 16));
      data.copy(out, parseInt(m[2], 16));
    }
    return out;
  };
  return { iram: bytes(parts[0], 256), xdata: bytes(parts[1], xdataBytes) };
}

function launchArgs(name, extra = {}) {
  return { program: hostPath(program(name)), mcu: MCU, sourceDirs: [hostPath(SOURCES)], ...extra };
}

// Launch, set the breakpoints, configurationDone; resolves with the launch
// response, the breakpoint response and the first stopped event.
async function launchWith(dc, args, lines = []) {
  await dc.initializeRequest();
  const launched = dc.launchRequest(args);
  await dc.waitForEvent('initialized', TIMEOUT * 2);
  await launched;
  const bps = await dc.setBreakpointsRequest({
    source: { path: hostPath(path.join(SOURCES, 'calls.c')) },
    breakpoints: lines.map((line) => ({ line })),
  });
  const stopped = dc.waitForEvent('stopped', TIMEOUT);
  await dc.configurationDoneRequest();
  return { bps, stopped: await stopped };
}

async function stack(dc) {
  const response = await dc.stackTraceRequest({ threadId: 1 });
  return response.body.stackFrames;
}

async function variables(dc, frameId, scopeName) {
  const scopes = await dc.scopesRequest({ frameId });
  const scope = scopes.body.scopes.find((s) => s.name === scopeName);
  assert.ok(scope, `no scope ${scopeName}`);
  const vars = await dc.variablesRequest({ variablesReference: scope.variablesReference });
  return Object.fromEntries(vars.body.variables.map((v) => [v.name, v.value]));
}

// Sends a step request and waits for the stop it ends in.
async function stepAndWait(dc, request) {
  const stopped = dc.waitForEvent('stopped', TIMEOUT);
  await dc[request + 'Request']({ threadId: 1 });
  return stopped;
}

// A test's own probe (unless one is given) and adapter around `body`; the
// probe must end without having seen the protocol broken.
async function session(t, body, probe) {
  const own = !probe;
  if (own) {
    probe = new Probe(t.name.replace(/\W+/g, '_').slice(0, 24));
    await probe.ready();
  }
  const dc = await startAdapter(probe);
  try {
    await body(dc, probe);
  } finally {
    await dc.stop();
    if (own) assert.equal(await probe.stop(), 0, 'probexsim saw the protocol broken');
  }
}

// Frame summary: "function:line".
function where(frames) {
  return frames.map((f) => `${f.name}:${f.line}`);
}

module.exports = {
  Probe, startAdapter, startAdapterOnPort, launchArgs, s51At, launchWith, session, stack, variables, stepAndWait,
  where,
  hostPath, program, TIMEOUT, MCU, PROGRAMS, SOURCES, WORK, WINE,
};
