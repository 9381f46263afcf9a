export { CastBinder, type CastBinderProps } from './CastBinder';
export { missingItems, restyleCandidates } from './castRules';
