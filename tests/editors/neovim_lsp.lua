-- Neovim's own LSP client against `velmor lsp`: it opens a brain with a
-- mistake, must receive the diagnostic at the mistake's line, jump to a
-- definition and get a completion. Run headless; exits 1 on a failure.
-- Environment: VELMOR (the program), BRAIN (the brain to open).
local velmor, brain = os.getenv("VELMOR"), os.getenv("BRAIN")

local function fail(message)
  io.stderr:write("neovim lsp test: " .. message .. "\n")
  vim.cmd("cquit 1")
end

vim.cmd("edit " .. vim.fn.fnameescape(brain))
local buf = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({ name = "velmor", cmd = { velmor, "lsp" }, root_dir = vim.fn.getcwd() })
if not client then fail("the client did not start") end
vim.lsp.buf_attach_client(buf, client)

-- The diagnostic: line 8 (0-based 7), from the check "name".
if not vim.wait(15000, function() return #vim.diagnostic.get(buf) > 0 end, 50) then
  fail("no diagnostics arrived")
end
local diagnostics = vim.diagnostic.get(buf)
if #diagnostics ~= 1 then fail("expected one diagnostic, got " .. #diagnostics) end
local d = diagnostics[1]
if d.lnum ~= 7 then fail("the diagnostic is on line " .. (d.lnum + 1) .. ", not 8") end
local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
if code ~= "name" then fail("the diagnostic's code is " .. tostring(code)) end
if not d.message:find("Ordr", 1, true) then fail("the message does not name Ordr: " .. d.message) end

-- Go to definition: from "Quiz" in the Mode Change of line 11 to the Mode line 16.
local line = vim.api.nvim_buf_get_lines(buf, 10, 11, false)[1]
vim.api.nvim_win_set_cursor(0, { 11, line:find("{Quiz}", 1, true) + 1 })
vim.lsp.buf.definition()
if not vim.wait(10000, function() return vim.api.nvim_win_get_cursor(0)[1] == 16 end, 50) then
  fail("go to definition did not move to line 16 (the cursor is on line " .. vim.api.nvim_win_get_cursor(0)[1] .. ")")
end

-- Completion: in the ^Member{ token of line 18, the collection's name.
line = vim.api.nvim_buf_get_lines(buf, 17, 18, false)[1]
vim.api.nvim_win_set_cursor(0, { 18, line:find("drinks", 1, true) - 1 })
local results = vim.lsp.buf_request_sync(buf, "textDocument/completion", vim.lsp.util.make_position_params(), 10000)
local labels = {}
for _, r in pairs(results or {}) do
  local items = r.result and (r.result.items or r.result) or {}
  for _, item in ipairs(items) do table.insert(labels, item.label) end
end
if not vim.tbl_contains(labels, "drinks") then fail("no completion offers drinks: " .. table.concat(labels, ", ")) end

vim.lsp.stop_client(client)
vim.cmd("qall!")
