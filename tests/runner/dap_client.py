#!/usr/bin/env python3
"""A scripted debug adapter client: debugs counter.c through kelvo-run --dap as an editor would.

counter.c: bump() (line 22 its brace, 23 counter++, 24 total += 3, 25 level--) runs forever from
main_loop (line 33 calls it). Usage: dap_client.py KELVO_RUN PROGRAMS_DIR
"""
import base64
import json
import os
import queue
import subprocess
import sys
import threading

KELVO_RUN, PROGRAMS = sys.argv[1], sys.argv[2]
# The editor names the source by a path of its own; the .cdb holds only "counter.c".
SOURCE = "/home/someone/project/src/counter.c"
LIMIT = 60  # seconds to wait for any one message: generous, machines are loaded


class Adapter:
    def __init__(self):
        self.process = subprocess.Popen([KELVO_RUN, "--dap"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.seq = 1
        self.messages = queue.Queue()
        self.pending = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        out = self.process.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    self.messages.put(None)
                    return
                line = line.strip()
                if not line:
                    break
                if line.startswith(b"Content-Length:"):
                    length = int(line.split(b":")[1])
            self.messages.put(json.loads(out.read(length)))

    def send_raw(self, body):
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def send(self, command, **arguments):
        seq = self.seq
        self.seq += 1
        self.send_raw(json.dumps({"seq": seq, "type": "request", "command": command,
                                  "arguments": arguments}).encode())
        return seq

    def wait(self, what, test):
        for k, message in enumerate(self.pending):
            if test(message):
                return self.pending.pop(k)
        while True:
            try:
                message = self.messages.get(timeout=LIMIT)
            except queue.Empty:
                raise AssertionError("no " + what + " in %d s" % LIMIT)
            if message is None:
                raise AssertionError("the adapter ended before " + what)
            if test(message):
                return message
            self.pending.append(message)

    def event(self, name):
        return self.wait("event " + name,
                         lambda m: m["type"] == "event" and m["event"] == name)

    def request(self, command, success=True, **arguments):
        seq = self.send(command, **arguments)
        reply = self.wait("answer to " + command,
                          lambda m: m["type"] == "response" and m["request_seq"] == seq)
        check(reply["command"] == command, command + ": the answer names its request")
        check(reply["success"] == success, command + ": success should be %s: %s" % (success, reply))
        return reply.get("body", {}) if success else reply


failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED:", text)


def top_frame(adapter):
    return adapter.request("stackTrace", threadId=1)["stackFrames"][0]


def evaluate(adapter, expression):
    return adapter.request("evaluate", expression=expression, context="watch")["result"]


def main():
    adapter = Adapter()
    capabilities = adapter.request("initialize", adapterID="kelvo", linesStartAt1=True)
    check(capabilities.get("supportsConfigurationDoneRequest"), "initialize: configurationDone")
    check(capabilities.get("supportsDataBreakpoints") is True, "initialize: data breakpoints")

    adapter.request("launch", success=False, program=PROGRAMS + "/missing.rom")
    refused = adapter.request("launch", success=False, program=PROGRAMS + "/counter.rom",
                              timing="secam")
    check("spec, ntsc or pal" in refused.get("message", "") + str(refused.get("body", "")),
          "launch: an unknown timing is refused by name: %s" % refused)
    # The rest of the session runs the real machine's timing (and with it the chip processor).
    adapter.request("launch", program=PROGRAMS + "/counter.rom", stopOnEntry=True, timing="ntsc",
                    symbols=[PROGRAMS + "/counter.cdb", PROGRAMS + "/counter.noi"])
    adapter.event("initialized")

    # Line 18 made no code: its breakpoint moves to the next line that did, bump's brace (22).
    # Line 36 is past the last code of the file. Line 24 is total += 3.
    marks = adapter.request("setBreakpoints", source={"path": SOURCE},
                            breakpoints=[{"line": 18}, {"line": 36}, {"line": 24}])["breakpoints"]
    check([(m["verified"], m["line"]) for m in marks] == [(True, 22), (False, 36), (True, 24)],
          "setBreakpoints: moved, refused and kept lines: %s" % marks)
    bad = adapter.request("setBreakpoints", source={"path": SOURCE},
                          breakpoints=[{"line": 23, "condition": "counter =="}])["breakpoints"]
    check(not bad[0]["verified"] and "message" in bad[0], "a bad condition is not verified: %s" % bad)
    functions = adapter.request("setFunctionBreakpoints",
                                breakpoints=[{"name": "nosuch"}])["breakpoints"]
    check(not functions[0]["verified"], "an unknown function is not verified")
    adapter.request("threads")
    adapter.request("configurationDone")
    check(adapter.event("stopped")["body"]["reason"] == "entry", "stopOnEntry stops at entry")
    threads = adapter.request("threads")["threads"]
    check(threads == [{"id": 1, "name": "Z80"}], "one thread, the Z80: %s" % threads)

    # A conditional line breakpoint: bump's first line once counter reaches 3.
    marks = adapter.request("setBreakpoints", source={"path": SOURCE},
                            breakpoints=[{"line": 23, "condition": "counter == 3"}])["breakpoints"]
    check(marks[0]["verified"] and marks[0]["line"] == 23, "line 23 takes a condition: %s" % marks)
    adapter.request("continue", threadId=1)
    stop = adapter.event("stopped")["body"]
    check(stop["reason"] == "breakpoint" and stop.get("hitBreakpointIds") == [marks[0]["id"]],
          "the breakpoint stops and names itself: %s" % stop)
    frame = top_frame(adapter)
    check(frame["name"] == "bump" and frame["line"] == 23, "the top frame is bump, line 23: %s" % frame)
    check(frame.get("source", {}).get("path") == SOURCE, "the frame's source is the editor's path")
    check(evaluate(adapter, "counter") == "3", "the C global counter by name")
    check(evaluate(adapter, "total") == "9", "the C global total by name")
    check(evaluate(adapter, "counter + total").startswith("12 "), "an expression over globals")
    adapter.request("evaluate", success=False, expression="nosuch + 1")

    scopes = adapter.request("scopes", frameId=frame["id"])["scopes"]
    names = [s["name"] for s in scopes]
    check(names == ["Registers", "C globals"], "scopes: %s" % names)
    registers = {v["name"]: v["value"] for v in adapter.request(
        "variables", variablesReference=scopes[0]["variablesReference"])["variables"]}
    check(registers.get("PC") == "0x4017", "the PC register: %s" % registers.get("PC"))
    globals_ = {v["name"]: v for v in adapter.request(
        "variables", variablesReference=scopes[1]["variablesReference"])["variables"]}
    check(globals_.get("level", {}).get("value") == "-3", "a signed global: %s" % globals_.get("level"))

    # next: one C line on, to total += 3.
    adapter.request("next", threadId=1)
    check(adapter.event("stopped")["body"]["reason"] == "step", "next stops as a step")
    frame = top_frame(adapter)
    check(frame["line"] == 24, "next reaches line 24: %s" % frame)
    check(evaluate(adapter, "counter") == "4", "line 23 ran: counter is 4")
    adapter.request("stepIn", threadId=1, granularity="instruction")
    adapter.event("stopped")
    check(top_frame(adapter)["instructionPointerReference"] != "0x401B", "an instruction step moves on")

    # Memory: read counter through its symbol, write it, and see the global change.
    memory = adapter.request("readMemory", memoryReference="counter", count=1)
    check(base64.b64decode(memory["data"]) == bytes([4]), "readMemory at a symbol: %s" % memory)
    adapter.request("writeMemory", memoryReference="0xC000", data=base64.b64encode(bytes([100])).decode())
    check(evaluate(adapter, "counter") == "100", "writeMemory changes the global")
    adapter.request("writeMemory", success=False, memoryReference="0xC000", data="***")
    adapter.request("setVariable", variablesReference=scopes[1]["variablesReference"],
                    name="total", value="1000")
    check(evaluate(adapter, "total") == "1000", "setVariable on a C global")
    adapter.request("setVariable", variablesReference=scopes[0]["variablesReference"],
                    name="B", value="0x12")
    check(evaluate(adapter, "B") == "18 (0x0012)", "setVariable on a register")

    listing = adapter.request("disassemble", memoryReference="bump", instructionCount=3)["instructions"]
    check(len(listing) == 3 and listing[0]["address"] == "0x4017" and listing[0].get("symbol") == "bump",
          "disassemble at a symbol: %s" % listing[:1])

    # Bad messages never end the session.
    adapter.send_raw(b"this is not json")
    check("not a JSON object" in adapter.event("output")["body"]["output"], "a body that is not JSON")
    adapter.process.stdin.write(b"Content-Length: many\r\n\r\n")
    adapter.process.stdin.flush()
    check("Content-Length" in adapter.event("output")["body"]["output"], "a bad frame header")
    adapter.send_raw(b'{"seq": 99, "type": 5, "command": []}')
    adapter.request("fly", success=False)

    # Without breakpoints the program runs until paused.
    adapter.request("setBreakpoints", source={"path": SOURCE}, breakpoints=[])
    adapter.request("continue", threadId=1)
    adapter.request("pause", threadId=1)
    check(adapter.event("stopped")["body"]["reason"] == "pause", "pause stops the running program")
    check(int(evaluate(adapter, "counter")) != 100, "the program ran between continue and pause")

    # Data breakpoints: a write of the int total (two bytes) stops after bump's line 24 stored it.
    info = adapter.request("dataBreakpointInfo", name="total")
    check(info.get("dataId") == "0xC001:2" and "readWrite" in info.get("accessTypes", []),
          "dataBreakpointInfo on a C global: %s" % info)
    check(adapter.request("dataBreakpointInfo", name="nosuch").get("dataId") is None,
          "dataBreakpointInfo on an unknown name has no id")
    marks = adapter.request("setDataBreakpoints", breakpoints=[
        {"dataId": info["dataId"], "accessType": "write"},
        {"dataId": "0xC000:1", "accessType": "sideways"},
        {"dataId": "counter", "accessType": "read", "condition": "counter =="}])["breakpoints"]
    check([m["verified"] for m in marks] == [True, False, False],
          "a write watch; a bad access type and a bad condition refused: %s" % marks)
    adapter.request("continue", threadId=1)
    stop = adapter.event("stopped")["body"]
    check(stop["reason"] == "data breakpoint" and stop.get("hitBreakpointIds") == [marks[0]["id"]],
          "the write stops as a data breakpoint: %s" % stop)
    check("write C00" in stop.get("description", ""), "the stop describes the access: %s" % stop)
    frames = adapter.request("stackTrace", threadId=1)["stackFrames"]
    check(frames[0]["name"] == "bump" and frames[0]["line"] == 24, "stopped in line 24: %s" % frames[0])
    check(len(frames) >= 2 and frames[1]["name"] == "main_loop" and frames[1]["line"] == 33
          and frames[1].get("source", {}).get("path") == SOURCE,
          "the caller frame is main_loop at line 33: %s" % frames[1:])

    # A read watch with a condition and a hit count: the read of level by line 25 once total
    # is past a value, on the second such read.
    total = int(evaluate(adapter, "total"))
    marks = adapter.request("setDataBreakpoints", breakpoints=[
        {"dataId": "level", "accessType": "readWrite", "condition": "total > %d" % total,
         "hitCondition": "2"}])["breakpoints"]
    check(marks[0]["verified"], "a readWrite watch with condition and hit count: %s" % marks)
    adapter.request("continue", threadId=1)
    stop = adapter.event("stopped")["body"]
    check(stop["reason"] == "data breakpoint" and "C003" in stop.get("description", ""),
          "the watch on level stops: %s" % stop)
    check(int(evaluate(adapter, "total")) > total, "the condition held at the stop")
    adapter.request("setDataBreakpoints", breakpoints=[])

    # stepOut leaves bump for its caller, just after the call.
    adapter.request("stepOut", threadId=1)
    check(adapter.event("stopped")["body"]["reason"] == "step", "stepOut stops as a step")
    frames = adapter.request("stackTrace", threadId=1)["stackFrames"]
    check(frames[0]["name"] == "main_loop" and frames[0]["instructionPointerReference"] == "0x403E",
          "stepOut returns to main_loop after the call: %s" % frames[0])
    check(all(f["name"] != "bump" for f in frames), "bump left the stack: %s" % frames)
    # stepIn by line: on to the loop's line 33 with the call, then into bump.
    adapter.request("stepIn", threadId=1)
    adapter.event("stopped")
    frame = top_frame(adapter)
    check(frame["name"] == "main_loop" and frame["line"] == 33, "stepIn reaches line 33: %s" % frame)
    adapter.request("stepIn", threadId=1)
    adapter.event("stopped")
    frame = top_frame(adapter)
    check(frame["name"] == "bump" and frame["line"] in (22, 23), "stepIn enters bump: %s" % frame)

    adapter.request("disconnect")
    adapter.event("exited")
    adapter.event("terminated")
    check(adapter.process.wait(timeout=LIMIT) == 0, "the adapter ends after disconnect")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
