import type { FastifySchemaCompiler, FastifyTypeProvider } from 'fastify';
import { isRecord } from '../util.js';
import { badRequest } from './envelope.js';

// Route input shapes. A route declares what it takes, one line per field, as
// `schema: { params, querystring, body }`; the validator compiler below checks each request
// against it before the handler runs and refuses a wrong value with 400 and the field's
// own message, so handlers and services work with values of the declared types.
// A small checker of our own rather than JSON Schema: every refusal needs a message in
// the app's words, and compiling schemas would lengthen the start.

export type Checked<T> = { ok: true; value: T } | { ok: false; message: string };
/** One field's check: the value the route works with, or why it is refused. */
export type Field<T> = (value: unknown) => Checked<T>;

const pass = <T>(value: T): Checked<T> => ({ ok: true, value });
const refuse = (message: string): Checked<never> => ({ ok: false, message });

/** A route's input shape; a class of its own so fastify hands it to our compiler untouched. */
export class Shape<T> {
  constructor(readonly check: (value: unknown) => Checked<T>) {}
}

type Fields = Record<string, Field<unknown>>;
/** The checked fields typed; fields the shape does not name pass as they came. */
type Out<F extends Fields> = { [K in keyof F]: F[K] extends Field<infer T> ? T : never } & Record<string, unknown>;

const NOT_OBJECT = '请求体必须是 JSON 对象';

/**
 * A JSON object (a body) or a query with these fields. No body reads as an empty object:
 * the page sends a JSON content type on bodiless requests too.
 */
export function object<F extends Fields>(fields: F): Shape<Out<F>> {
  return new Shape((raw) => {
    const input = raw === undefined || raw === null ? {} : raw;
    if (!isRecord(input)) return refuse(NOT_OBJECT);
    const out: Record<string, unknown> = { ...input };
    for (const [key, field] of Object.entries(fields)) {
      const checked = field(input[key]);
      if (!checked.ok) return checked;
      if (checked.value !== undefined) out[key] = checked.value;
    }
    return pass(out as Out<F>);
  });
}

/** Path parameters, as the router matched them: each one text. */
export function pathParams<const K extends string>(..._names: K[]): Shape<Record<K, string>> {
  return new Shape((raw) => pass(raw as Record<K, string>));
}

/** A field that may be left out. */
export function optional<T>(field: Field<T>): Field<T | undefined> {
  return (v) => (v === undefined ? pass(undefined) : field(v));
}

/** A field that may be null, which the route reads as cleared or as left out. */
export function orNull<T>(field: Field<T>): Field<T | null> {
  return (v) => (v === null ? pass(null) : field(v));
}

export function text(message: string, opts: { nonEmpty?: boolean } = {}): Field<string> {
  return (v) => (typeof v === 'string' && (!opts.nonEmpty || v.trim() !== '') ? pass(v) : refuse(message));
}

/** Any text: for list items and map values, whose container's message names the fault. */
export const anyText: Field<string> = text('');

export function choice<const V extends string>(values: readonly V[], message: string): Field<V> {
  return (v) => ((values as readonly unknown[]).includes(v) ? pass(v as V) : refuse(message));
}

export function bool(message: string): Field<boolean> {
  return (v) => (typeof v === 'boolean' ? pass(v) : refuse(message));
}

/** A finite JSON number, within the range when one is given. */
export function number(message: string, range: { min?: number; max?: number } = {}): Field<number> {
  const { min = -Infinity, max = Infinity } = range;
  return (v) => (typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max ? pass(v) : refuse(message));
}

/** A JSON object taken as it is. */
export function record(message: string): Field<Record<string, unknown>> {
  return (v) => (isRecord(v) ? pass(v) : refuse(message));
}

/** A JSON object used as a map: every value passes `value`. */
export function recordOf<T>(value: Field<T>, message: string): Field<Record<string, T>> {
  return (v) => (isRecord(v) && Object.values(v).every((x) => value(x).ok) ? pass(v as Record<string, T>) : refuse(message));
}

/** A JSON object with these fields, inside a body; any fault of it gives `message`. */
export function objectOf<F extends Fields>(fields: F, message: string): Field<Out<F>> {
  const shape = object(fields);
  return (v) => {
    if (!isRecord(v)) return refuse(message);
    const checked = shape.check(v);
    return checked.ok ? checked : refuse(message);
  };
}

export function list<T>(item: Field<T>, message: string, opts: { nonEmpty?: boolean } = {}): Field<T[]> {
  return (v) => {
    if (!Array.isArray(v) || (opts.nonEmpty && v.length === 0)) return refuse(message);
    const out: T[] = [];
    for (const x of v) {
      const checked = item(x);
      if (!checked.ok) return refuse(message);
      out.push(checked.value);
    }
    return pass(out);
  };
}

/** A string of the query: one value, not a repeated key. */
export function queryText(name: string): Field<string> {
  return text(`${name} 必须是一个文字值`);
}

/**
 * A whole number from 1 (or from 0) written in decimal in the query, up to `max` (at most the largest
 * safe integer, so sums made of it stay exact). A repeated key is refused like a bad value.
 */
export function queryWhole(name: string, max = Number.MAX_SAFE_INTEGER, from: 0 | 1 = 1): Field<number> {
  const form = from === 0 ? /^(0|[1-9][0-9]*)$/ : /^[1-9][0-9]*$/;
  return (v) => {
    if (typeof v !== 'string' || !form.test(v)) return refuse(`${name} 必须是从 ${from} 起的整数`);
    const n = Number(v);
    return n <= max ? pass(n) : refuse(`${name} 不能超过 ${max}`);
  };
}

/**
 * Types a route's `req.body` and `req.query` from its shapes:
 * `app.withTypeProvider<ShapeTypes>().post(url, { schema: { body } }, handler)`.
 */
export interface ShapeTypes extends FastifyTypeProvider {
  validator: this['schema'] extends Shape<infer T> ? T : unknown;
  serializer: unknown;
}

/** Checks each request against its route's shape; a refusal is a 400 with the field's message. */
export const validatorCompiler: FastifySchemaCompiler<unknown> = ({ schema, url, httpPart }) => {
  if (!(schema instanceof Shape)) throw new Error(`route ${url}: the ${httpPart} schema is not a Shape of http/schema.ts`);
  return (data: unknown) => {
    const checked = schema.check(data);
    return checked.ok ? { value: checked.value } : { error: badRequest(checked.message) };
  };
};
