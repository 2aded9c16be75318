// Micromark syntax for math: inline formulas under the shared rule, and
// display blocks fenced by lines of two or more "$".
import type { Code, Construct, Effects, Extension, State, TokenizeContext } from "micromark-util-types";
import { DOLLAR, isDigitCode, isLineEndCode, isMathSpaceCode } from "./inlineMathRule";

declare module "micromark-util-types" {
  interface TokenTypeMap {
    mathText: "mathText";
    mathTextSequence: "mathTextSequence";
    mathTextData: "mathTextData";
    mathFlow: "mathFlow";
    mathFlowFence: "mathFlowFence";
    mathFlowFenceSequence: "mathFlowFenceSequence";
    mathFlowFenceMeta: "mathFlowFenceMeta";
    mathFlowValue: "mathFlowValue";
  }
}

const isSpace = (code: Code) => code === -2 || code === -1 || code === 32;

function spaces(effects: Effects, ok: State, type: "linePrefix" | "whitespace", max = Infinity): State {
  let size = 0;
  const start: State = (code) => {
    if (isSpace(code)) {
      effects.enter(type);
      return prefix(code);
    }
    return ok(code);
  };
  const prefix: State = (code) => {
    if (isSpace(code) && size++ < max) {
      effects.consume(code);
      return prefix;
    }
    effects.exit(type);
    return ok(code);
  };
  return start;
}

function tokenizeMathText(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  let open = 0;
  let run = 0;
  let beforeRun: Code = null;
  let last: Code = null;
  const start: State = (code) => {
    effects.enter("mathText");
    effects.enter("mathTextSequence");
    return opening(code);
  };
  const opening: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      open++;
      return opening;
    }
    effects.exit("mathTextSequence");
    if (isMathSpaceCode(code)) return nok(code);
    return data(code);
  };
  const data: State = (code) => {
    if (isLineEndCode(code)) return nok(code);
    if (code === DOLLAR) {
      beforeRun = last;
      run = 0;
      effects.enter("mathTextSequence");
      return closing(code);
    }
    effects.enter("mathTextData");
    return dataChunk(code);
  };
  const dataChunk: State = (code) => {
    if (isLineEndCode(code) || code === DOLLAR) {
      effects.exit("mathTextData");
      return data(code);
    }
    effects.consume(code);
    last = code;
    return dataChunk;
  };
  const closing: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      run++;
      return closing;
    }
    const token = effects.exit("mathTextSequence");
    if (run === open && !isMathSpaceCode(beforeRun) && !isDigitCode(code)) {
      effects.exit("mathText");
      return ok(code);
    }
    token.type = "mathTextData";
    last = DOLLAR;
    return data(code);
  };
  return start;
}

const mathText: Construct = {
  name: "mathText",
  tokenize: tokenizeMathText,
  // A run is whole: never start inside one (escapes are micromark's).
  previous(code) {
    return code !== DOLLAR;
  },
};

function tokenizeNonLazy(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const lineStart: State = (code) => (this.parser.lazy[this.now().line] ? nok(code) : ok(code));
  return (code) => {
    if (code === null) return nok(code);
    effects.enter("lineEnding");
    effects.consume(code);
    effects.exit("lineEnding");
    return lineStart;
  };
}
const nonLazy: Construct = { tokenize: tokenizeNonLazy, partial: true };

function tokenizeMathFlow(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const tail = this.events[this.events.length - 1];
  const indent = tail && tail[1].type === "linePrefix" ? tail[2].sliceSerialize(tail[1], true).length : 0;
  let size = 0;

  const closingFence: Construct = {
    partial: true,
    tokenize(effects2, ok2, nok2) {
      let run = 0;
      const sequence: State = (code) => {
        if (code === DOLLAR) {
          effects2.consume(code);
          run++;
          return sequence;
        }
        if (run < size) return nok2(code);
        effects2.exit("mathFlowFenceSequence");
        return spaces(effects2, after, "whitespace")(code);
      };
      const after: State = (code) => {
        if (isLineEndCode(code)) {
          effects2.exit("mathFlowFence");
          return ok2(code);
        }
        return nok2(code);
      };
      const begin: State = (code) => {
        if (code !== DOLLAR) return nok2(code);
        effects2.enter("mathFlowFence");
        effects2.enter("mathFlowFenceSequence");
        return sequence(code);
      };
      return spaces(effects2, begin, "linePrefix", 3);
    },
  };

  const start: State = (code) => {
    effects.enter("mathFlow");
    effects.enter("mathFlowFence");
    effects.enter("mathFlowFenceSequence");
    return sequenceOpen(code);
  };
  const sequenceOpen: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      size++;
      return sequenceOpen;
    }
    if (size < 2) return nok(code);
    effects.exit("mathFlowFenceSequence");
    return spaces(effects, metaBefore, "whitespace")(code);
  };
  const metaBefore: State = (code) => {
    if (isLineEndCode(code)) return metaAfter(code);
    effects.enter("mathFlowFenceMeta");
    effects.enter("chunkString", { contentType: "string" });
    return meta(code);
  };
  const meta: State = (code) => {
    if (isLineEndCode(code)) {
      effects.exit("chunkString");
      effects.exit("mathFlowFenceMeta");
      return metaAfter(code);
    }
    // "$$x$$" on one line is a paragraph holding a formula, not a fence.
    if (code === DOLLAR) return nok(code);
    effects.consume(code);
    return meta;
  };
  const metaAfter: State = (code) => {
    effects.exit("mathFlowFence");
    if (this.interrupt) return ok(code);
    return effects.attempt(nonLazy, afterLineEnd, after)(code);
  };
  const afterLineEnd: State = (code) => effects.attempt(closingFence, after, contentStart)(code);
  const contentStart: State = (code) => (indent ? spaces(effects, chunkStart, "linePrefix", indent) : chunkStart)(code);
  const chunkStart: State = (code) => {
    if (code === null) return after(code);
    if (isLineEndCode(code)) return effects.attempt(nonLazy, afterLineEnd, after)(code);
    effects.enter("mathFlowValue");
    return chunk(code);
  };
  const chunk: State = (code) => {
    if (isLineEndCode(code)) {
      effects.exit("mathFlowValue");
      return chunkStart(code);
    }
    effects.consume(code);
    return chunk;
  };
  const after: State = (code) => {
    effects.exit("mathFlow");
    return ok(code);
  };
  return start;
}

const mathFlow: Construct = { name: "mathFlow", tokenize: tokenizeMathFlow, concrete: true };

export function mathSyntax(): Extension {
  return { flow: { [DOLLAR]: mathFlow }, text: { [DOLLAR]: mathText } };
}
