// What the page lets the user upload, checked before any byte is sent: a wrong
// file or an oversized one is refused at once with a message that names it,
// instead of travelling to the back end to be refused there. Then the one way
// every upload is sent, which reports its bytes as they go.

import { apiUrl, openBackendPassage, replyData, requestFailure } from './api';
import { nameInText } from './userText';

export type UploadKind = 'image' | 'audio';

interface UploadRule {
  /** File-name extensions, lower case, without the dot. */
  extensions: readonly string[];
  /** The start of an accepted declared type; an empty or generic declared type is judged by the extension. */
  typePrefix: string;
  maxBytes: number;
  /** The message for a file of another kind. */
  wrongKind: string;
}

const MB = 1024 * 1024;

export const UPLOAD_RULES: Readonly<Record<UploadKind, UploadRule>> = {
  image: {
    extensions: ['png', 'jpg', 'jpeg', 'webp'],
    typePrefix: 'image/',
    maxBytes: 20 * MB,
    wrongKind: '只能上传图片文件（png、jpg、jpeg、webp）',
  },
  audio: {
    extensions: ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac'],
    typePrefix: 'audio/',
    maxBytes: 50 * MB,
    wrongKind: '只能上传音频文件（mp3、wav、m4a、aac、ogg、flac）',
  },
};

const GENERIC_TYPES = new Set(['', 'application/octet-stream', 'binary/octet-stream']);

const sizeText = (bytes: number) => (bytes < MB ? `${Math.round(bytes / 1024)} KB` : `${(bytes / MB).toFixed(1)} MB`);

/** Why `file` cannot be uploaded as `kind`, or null when it can. */
export function uploadProblem(file: Pick<File, 'name' | 'size' | 'type'>, kind: UploadKind): string | null {
  const rule = UPLOAD_RULES[kind];
  const dot = file.name.lastIndexOf('.');
  const extension = dot < 0 ? '' : file.name.slice(dot + 1).toLowerCase();
  const declared = (file.type ?? '').toLowerCase();
  const typeOk = GENERIC_TYPES.has(declared) || declared.startsWith(rule.typePrefix);
  if (!rule.extensions.includes(extension) || !typeOk) return `「${nameInText(file.name)}」：${rule.wrongKind}`;
  if (file.size > rule.maxBytes) {
    return `「${nameInText(file.name)}」有 ${sizeText(file.size)}，单个文件不能超过 ${Math.round(rule.maxBytes / MB)} MB`;
  }
  if (file.size === 0) return `「${nameInText(file.name)}」是空文件，请换一个文件再试`;
  return null;
}

/**
 * Checks every chosen file before any is sent, so that one refused file
 * neither stops the others nor hides them: the files that may go, in the
 * order chosen, and one message per refused file.
 */
export function checkUploads<F extends Pick<File, 'name' | 'size' | 'type'>>(
  files: readonly F[],
  kind: UploadKind,
): { accepted: F[]; refused: string[] } {
  const accepted: F[] = [];
  const refused: string[] = [];
  for (const file of files) {
    const problem = uploadProblem(file, kind);
    if (problem) refused.push(problem);
    else accepted.push(file);
  }
  return { accepted, refused };
}

/** Bytes of one request sent so far, and its whole body (0 while unknown). */
export type UploadProgressHandler = (sent: number, total: number) => void;

export interface UploadOptions {
  onProgress?: UploadProgressHandler;
  signal?: AbortSignal;
}

/**
 * POSTs a multipart form to an API path and gives the reply's data. Sent with
 * XMLHttpRequest, the one browser transport that reports the bytes of a request
 * body as they leave; the token, the failure texts and the reply envelope follow
 * the API client's rules. The browser sets the multipart type with its boundary.
 */
export async function uploadForm<T = unknown>(path: string, form: FormData, { onProgress, signal }: UploadOptions = {}): Promise<T> {
  const url = apiUrl(path);
  // The gate of every request to the back end: nothing goes once it has ended, and one under way is cut off.
  const passage = await openBackendPassage(url, signal);
  passage.signal.throwIfAborted();
  let stop = () => {};
  const reply = await new Promise<{ status: number; text: string }>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    stop = () => {
      xhr.abort();
      reject(passage.signal.reason);
    };
    passage.signal.addEventListener('abort', stop, { once: true });
    xhr.open('POST', url);
    for (const [name, value] of Object.entries(passage.auth)) xhr.setRequestHeader(name, value);
    // Listening on the upload side must start before the body goes.
    xhr.upload.addEventListener('progress', (e) => onProgress?.(e.loaded, e.lengthComputable ? e.total : 0));
    xhr.addEventListener('load', () => resolve({ status: xhr.status, text: xhr.responseText }));
    xhr.addEventListener('error', () => reject(requestFailure(new TypeError(`upload to ${path} failed`))));
    xhr.addEventListener('abort', () => reject(new DOMException('The upload was aborted.', 'AbortError')));
    xhr.send(form);
  }).finally(() => passage.signal.removeEventListener('abort', stop));
  return replyData<T>(reply.text, reply.status, '上传失败');
}

/** Where an upload of one or more files stands: the file going now and its bytes. */
export interface UploadStatus {
  name: string;
  /** Position of the file among those sent together, from 0. */
  index: number;
  count: number;
  sent: number;
  /** The whole request; 0 until the first report. */
  total: number;
}

/** The line that says what an upload is doing, around the file's name. */
export function uploadStatusLine({ name, index, count, sent, total }: UploadStatus): { lead: string; name: string; progress: string } {
  const lead = count > 1 ? `正在上传第 ${index + 1}/${count} 个文件` : '正在上传';
  if (total > 0 && sent >= total) return { lead, name, progress: `已发送 ${sizeText(total)}，等后台存好…` };
  const progress = total > 0 ? `${sizeText(sent)} / ${sizeText(total)}（${Math.floor((sent / total) * 100)}%）` : '准备发送…';
  return { lead, name, progress };
}
