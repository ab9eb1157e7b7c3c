-- Loads the nvim-dap configuration under LuaJIT (Neovim's Lua) with the
-- little of nvim-dap and Neovim it uses played by tables, and checks what it
-- hands nvim-dap.
--   luajit nvim_config_test.lua editors/nvim/probex.lua
local file = assert(arg[1], 'usage: luajit nvim_config_test.lua probex.lua')
local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write('FAILED: ' .. what .. '\n')
  end
end

local user = { type = 'gdb', request = 'launch', name = 'a configuration of the user' }
local dap = { adapters = {}, configurations = { c = { user } } }
package.preload['dap'] = function() return dap end
vim = {
  fn = {
    getcwd = function() return '/work/project' end,
    environ = function() return { PATH = '/usr/bin:/bin', HOME = '/home/user' } end,
  },
  tbl_extend = function(_, ...)
    local out = {}
    for _, t in ipairs({ ... }) do
      for k, v in pairs(t) do out[k] = v end
    end
    return out
  end,
}
dofile(file)

-- The adapter, asked for configurations with and without the virtual probe.
check(type(dap.adapters.probex) == 'function', 'dap.adapters.probex is the adapter function')
local cases = {
  { config = { type = 'probex' }, virtual = nil },
  { config = { type = 'probex', virtualProbe = '' }, virtual = nil },
  { config = { type = 'probex', virtualProbe = '/tmp/probex/x-vid_1d7f&pid_0002' },
    virtual = '/tmp/probex/x-vid_1d7f&pid_0002' },
}
for i, case in ipairs(cases) do
  local adapter
  dap.adapters.probex(function(a) adapter = a end, case.config)
  local name = 'adapter case ' .. i
  check(adapter ~= nil, name .. ': the callback is called')
  if adapter then
    check(adapter.type == 'executable', name .. ': an executable adapter')
    check(adapter.command == (os.getenv('PROBEXDAP') or 'probexdap'), name .. ': command probexdap')
    check(adapter.args and adapter.args[1] == '--stdio', name .. ': speaks on standard streams')
    check(adapter.options and adapter.options.cwd == '/work/project', name .. ': runs in the project')
    local env = adapter.options and adapter.options.env
    if case.virtual then
      check(env and env.PROBEX_VIRTUAL == case.virtual, name .. ': PROBEX_VIRTUAL is the endpoint')
      check(env and env.PATH == '/usr/bin:/bin', name .. ': the rest of the environment is kept')
    else
      check(env == nil, name .. ': the environment is left alone')
    end
  end
end

-- The configurations: added after the user's, each one complete for its request.
local list = dap.configurations.c
check(list[1] == user, 'the user\'s own C configuration is kept, first')
local requests = {}
for i = 2, #list do
  local c = list[i]
  local name = 'configuration ' .. tostring(c.name)
  requests[c.request] = true
  check(c.type == 'probex', name .. ': type probex')
  check(c.request == 'launch' or c.request == 'attach', name .. ': launch or attach')
  check(type(c.name) == 'string' and c.name ~= '', name .. ': has a name')
  check(type(c.program) == 'string' and c.program:match('%.ihx$'), name .. ': program is an .ihx')
  check(type(c.mcu) == 'string' and c.mcu:match('^KYRA'), name .. ': mcu names a Kyra model')
  check(type(c.sourceDirs) == 'table' and #c.sourceDirs > 0, name .. ': sourceDirs is a list')
  if c.request == 'attach' then
    check(c.download == nil and c.stopOnEntry == nil, name .. ': attach neither downloads nor stops on entry')
  end
end
check(#list >= 3, 'three configurations are added')
check(requests.launch and requests.attach, 'a launch and an attach configuration')

if failures > 0 then os.exit(1) end
print('ok: ' .. (#list - 1) .. ' configurations, ' .. #cases .. ' adapter cases')
