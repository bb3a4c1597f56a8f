import { describe, expect, it } from "vitest";
import { SseParser } from "./sse";

const STREAM =
  ": ping\n\n" +
  'event: updater:progress\ndata: {"stage":"downloading","percent":12.5}\n\n' +
  "event: multi\r\ndata: [1,\r\ndata: 2]\r\n\r\n" +
  "data: 3\n\n" +
  "event: empty\n\n" +
  'event:tight\ndata:"x"\n\n';

const EXPECTED = [
  { event: "updater:progress", data: '{"stage":"downloading","percent":12.5}' },
  { event: "multi", data: "[1,\n2]" },
  { event: "message", data: "3" },
  { event: "tight", data: '"x"' },
];

describe("SseParser", () => {
  it("reads events, comments, CRLF and multi-line data in one chunk", () => {
    expect(new SseParser().push(STREAM)).toEqual(EXPECTED);
  });

  it("gives the same events for every split into two chunks", () => {
    for (let cut = 0; cut <= STREAM.length; cut++) {
      const p = new SseParser();
      const got = [...p.push(STREAM.slice(0, cut)), ...p.push(STREAM.slice(cut))];
      expect(got, `cut at ${cut}`).toEqual(EXPECTED);
    }
  });

  it("gives the same events when fed one character at a time", () => {
    const p = new SseParser();
    const got = [...STREAM].flatMap((ch) => p.push(ch));
    expect(got).toEqual(EXPECTED);
  });

  it("holds an unfinished event until its blank line", () => {
    const p = new SseParser();
    expect(p.push("event: a\ndata: 1\n")).toEqual([]);
    expect(p.push("\n")).toEqual([{ event: "a", data: "1" }]);
  });
});
